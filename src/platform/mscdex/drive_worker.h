// The drive's own thread: every call into a disc source runs on it (libcdio
// is not thread-safe), and between calls it runs the read-ahead. Without a
// thread (a virtual clock) calls run at once on the caller's thread and the
// read-ahead is driven by the audio output pulling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel::platform {

class DriveWorker {
 public:
  // `background` runs on the worker between calls; it returns true when it
  // did some work and wants to run again at once.
  DriveWorker(bool threaded, std::function<bool()> background);
  ~DriveWorker();
  DriveWorker(const DriveWorker&) = delete;
  DriveWorker& operator=(const DriveWorker&) = delete;

  bool threaded() const { return thread_.joinable(); }
  // Runs `task` on the worker and returns when it is done; an exception it
  // throws comes out here.
  void Call(const std::function<void()>& task);
  // Queues `task` and returns at once; without a thread it runs now. What it
  // throws is said on stderr.
  void Post(std::function<void()> task);
  // Makes the worker run its background work now; it runs it only when woken.
  void Wake();

 private:
  void Run();

  std::function<bool()> background_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  struct Task {
    const std::function<void()>* fn;  // a Call's, or null for a posted one
    std::exception_ptr* failure;
    std::function<void()> posted;
  };
  std::deque<Task> tasks_;
  std::uint64_t finished_ = 0;
  std::uint64_t queued_ = 0;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrel::platform
