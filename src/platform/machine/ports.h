// The x86 I/O port space. Devices claim port ranges; a port nobody claims
// reads FFh and ignores writes, as on an ISA bus with nothing behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::platform {

struct PortAccess {
  enum class Kind { kRead, kWrite };
  Kind kind;
  std::uint16_t port;
  std::uint8_t value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

class Ports {
 public:
  // The device must outlive the claim. Later claims win over earlier ones.
  void Claim(std::uint16_t first, std::uint16_t last, PortDevice& device);
  void ReleaseAll(const PortDevice& device);

  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Every access is appended to the log while one is set (for tests).
  void SetLog(std::vector<PortAccess>* log) { log_ = log; }

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t last;
    PortDevice* device;
  };
  PortDevice* Find(std::uint16_t port) const;

  std::vector<Range> ranges_;
  std::vector<PortAccess>* log_ = nullptr;
};

}  // namespace kestrel::platform
