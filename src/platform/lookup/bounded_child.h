// Runs work in a child process and waits for its bytes at most until a
// deadline. libmusicbrainz5 has no time limit of its own that holds (a server
// that accepts and never answers keeps it reading for good), and a thread
// stuck in it could be neither stopped nor left behind safely at exit; a
// child is killed and reaped, and leaves nothing in the player.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestrel::platform {

// The child's bytes, or nullopt with `why` set when the deadline came first
// or the child failed. Never returns later than `deadline` plus the time to
// reap a killed child. The child's stderr goes nowhere.
std::optional<std::string> RunInChild(const std::function<std::string()>& work,
                                      std::chrono::steady_clock::time_point deadline, std::string& why);

}  // namespace kestrel::platform
