#include "ui/viewmodels/support.h"

namespace quenmarta::ui {

void SerialQueue::Enqueue(std::string key, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    for (auto& item : items_) {
      if (item.key == key) {
        item.work = std::move(work);
        return;
      }
    }
  }
  items_.push_back({std::move(key), std::move(work)});
  if (running_) return;
  running_ = true;
  Tasks::Post([self = shared_from_this()] { self->Drain(); });
}

std::size_t SerialQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return items_.size() + (running_ ? 1 : 0);
}

void SerialQueue::Drain() {
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        running_ = false;
        return;
      }
      work = std::move(items_.front().work);
      items_.pop_front();
    }
    try {
      work();
    } catch (...) {
      if (on_error_) on_error_(std::current_exception());
    }
  }
}

}  // namespace quenmarta::ui
