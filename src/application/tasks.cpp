#include "application/tasks.h"

#include <algorithm>
#include <atomic>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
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

}  // namespace

void Tasks::Post(std::function<void()> work) {
  if (on_calling_thread.load(std::memory_order_acquire)) {
    work();
    return;
  }
  asio::post(Pool(), std::move(work));
}

void Tasks::RunOnCallingThread() { on_calling_thread.store(true, std::memory_order_release); }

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
