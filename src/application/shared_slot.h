#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace quenmarta {

// A shared pointer that threads read and replace at the same time. A plain
// mutex rather than std::atomic<std::shared_ptr>, whose implementation in
// GCC 12 is not seen as synchronised by ThreadSanitizer.
template <typename T>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);
  }
  // Replaces the value by what `change` makes of it, as one step.
  template <typename Change>
  void update(Change&& change) {
    std::lock_guard lock(mutex_);
    value_ = change(value_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace quenmarta
