#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>

namespace quenmarta::test_support {

// Generous bound for waits that only guard against a hang.
inline constexpr std::chrono::seconds kPatience{10};

// Lets a fixed number of parties wait until all of them have arrived; unlike
// std::latch the wait is bounded, so a missing party fails a test instead of
// hanging it.
class Rendezvous {
 public:
  explicit Rendezvous(std::size_t parties) : missing_(parties) {}

  // True when every party arrived within `patience`.
  bool ArriveAndWait(std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    if (missing_ > 0) --missing_;
    arrived_.notify_all();
    return arrived_.wait_for(lock, patience, [this] { return missing_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t missing_;
};

template <typename T>
bool IsReadyNow(const std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

template <typename T>
bool CompletesInTime(const std::future<T>& future) {
  return future.wait_for(kPatience) == std::future_status::ready;
}

}  // namespace quenmarta::test_support
