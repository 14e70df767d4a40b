/*
 * Serialises work on one thread: callers append tasks under the mutex, Run takes them in order
 * with the mutex released, and background steps run while the queue is empty. Call waits on a
 * count of finished tasks, while Post returns once its task is queued. Without a thread both run
 * the task in place.
 */
#include "platform/mscdex/drive_worker.h"

#include <cstdio>
#include <exception>

namespace kestrel::platform {

DriveWorker::DriveWorker(bool threaded, std::function<bool()> background) : background_(std::move(background)) {
  if (threaded) thread_ = std::thread([this] { Run(); });
}

DriveWorker::~DriveWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DriveWorker::Call(const std::function<void()>& task) {
  // A task that uses Call is already on the worker; queued, it would wait for a task that cannot
  // start before it returns.
  if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
    task();
    return;
  }
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    tasks_.push_back(Task{&task, &failure, {}});
    // Tasks finish in queue order, so a count is enough: with 4 queued so far, this call gets
    // ticket 5 and returns once finished_ reaches 5.
    const std::uint64_t ticket = ++queued_;
    wake_.notify_all();
    done_.wait(lock, [&] { return finished_ >= ticket; });
  }
  if (failure) std::rethrow_exception(failure);
}

void DriveWorker::Post(std::function<void()> task) {
  if (!thread_.joinable()) {
    task();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(Task{nullptr, nullptr, std::move(task)});
    ++queued_;
  }
  wake_.notify_all();
}

void DriveWorker::Wake() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void DriveWorker::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // No tick: the player wakes the worker for what it wants (a call, a play,
    // a ring that has room again), so an idle drive sleeps.
    wake_.wait(lock, [&] { return stopping_ || woken_ || !tasks_.empty(); });
    // Cleared before the work, so a Wake that arrives during it starts another round.
    woken_ = false;
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      try {
        if (task.fn != nullptr) {
          (*task.fn)();
        } else {
          task.posted();
        }
      } catch (const std::exception& e) {
        if (task.failure == nullptr) std::fprintf(stderr, "kstp: the drive failed: %s\n", e.what());
        if (task.failure != nullptr) *task.failure = std::current_exception();
      } catch (...) {
        if (task.failure != nullptr) *task.failure = std::current_exception();
      }
      task.posted = nullptr;  // what it holds goes on this thread
      lock.lock();
      // Counted after the failure is stored, because the waiting caller may then return and its
      // failure slot is gone.
      ++finished_;
      done_.notify_all();
    }
    // Tested after the queue is drained, so tasks queued before the destructor still run.
    if (stopping_) return;
    // Read ahead until the ring is full, answering calls in between.
    while (tasks_.empty() && !stopping_) {
      lock.unlock();
      const bool again = background_ && background_();
      lock.lock();
      if (!again) break;
    }
  }
}

}  // namespace kestrel::platform
