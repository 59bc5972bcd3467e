#pragma once

#include <mutex>

#include "application/contracts/roles.h"
#include "domain/date_time.h"

namespace quenmarta::test_support {

// A clock that stands still until the test moves it.
class SettableTime final : public ITime {
 public:
  explicit SettableTime(DateTime now = quenmarta::UtcNow()) : now_(now) {}
  DateTime UtcNow() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void Set(DateTime now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }

 private:
  mutable std::mutex mutex_;
  DateTime now_;
};

}  // namespace quenmarta::test_support
