// The C library's iconv as a reference converter for the fuzz tests.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::fuzz {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nullopt; `done` tells how many input
  // bytes were converted before the first fault.
  std::optional<std::string> Convert(std::string_view in, std::size_t* done = nullptr) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    std::string out(input.size() * 4 + 16, '\0');
    char* src = input.data();
    std::size_t src_left = input.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t rc = iconv(handle_, &src, &src_left, &dst, &dst_left);
    if (done) *done = input.size() - src_left;
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t handle_;
};

}  // namespace kestrel::fuzz
