#include "application/tasks.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenmarta {

namespace {

std::atomic<bool> on_calling_thread{false};

asio::thread_pool& Pool() {
  // Sized for blocking work: handlers wait on processes, the database and
  // other futures. Created at first use, so a process that never needs the
  // pool never starts its threads.
  static asio::thread_pool pool(std::max(16u, 2 * std::thread::hardware_concurrency()));
  return pool;
}

// Work queued or running on the pool, for WaitForIdle.
struct Pending {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t count = 0;
};

Pending& PendingWork() {
  static Pending pending;
  return pending;
}

}  // namespace

void Tasks::Post(std::function<void()> work) {
  if (on_calling_thread.load(std::memory_order_acquire)) {
    work();
    return;
  }
  Pending& pending = PendingWork();
  {
    std::lock_guard lock(pending.mutex);
    ++pending.count;
  }
  asio::post(Pool(), [work = std::move(work), &pending] {
    // Counted as done however the work ends.
    struct Done {
      Pending& pending;
      ~Done() {
        std::lock_guard lock(pending.mutex);
        if (--pending.count == 0) pending.idle.notify_all();
      }
    } done{pending};
    work();
  });
}

bool Tasks::WaitForIdle(std::chrono::milliseconds limit) {
  Pending& pending = PendingWork();
  std::unique_lock lock(pending.mutex);
  return pending.idle.wait_for(lock, limit, [&] { return pending.count == 0; });
}

void Tasks::RunOnCallingThread() { on_calling_thread.store(true, std::memory_order_release); }

bool Tasks::RunsOnCallingThread() { return on_calling_thread.load(std::memory_order_acquire); }

std::future<void> Tasks::Completed() {
  std::promise<void> promise;
  promise.set_value();
  return promise.get_future();
}

std::future<void> Tasks::WhenAll(std::vector<std::future<void>> futures,
                                 std::shared_ptr<const void> keep_alive) {
  const bool all_ready =
      std::all_of(futures.begin(), futures.end(), [](const auto& f) { return IsReady(f); });
  auto wait_all = [futures = std::move(futures), keep_alive = std::move(keep_alive)]() mutable {
    std::exception_ptr first;
    for (auto& future : futures) {
      try {
        future.get();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  };
  return RunHereOrOnPool(std::move(wait_all), all_ready);
}

}  // namespace quenmarta
