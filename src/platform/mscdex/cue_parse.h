// libcue, wrapped once: a cue sheet's text parsed into an owned Cd handle.
// libcue writes its complaints about a malformed sheet to stderr by itself;
// they are caught here and handed back as text instead of reaching the
// player's console.
#pragma once

#include <memory>
#include <string>

struct Cd;

namespace kestrel::platform {

struct CueCdDeleter {
  void operator()(Cd* cd) const;
};
using CueCd = std::unique_ptr<Cd, CueCdDeleter>;

// nullptr when libcue rejects the text; `complaint` then holds what libcue
// said (may be empty). `text` must not contain NUL bytes.
CueCd ParseCueSheet(const std::string& text, std::string& complaint);

}  // namespace kestrel::platform
