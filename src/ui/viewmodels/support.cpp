#include "ui/viewmodels/support.h"

#include "application/env.h"
#include "application/logging.h"

namespace quenmarta::ui {

void LogFailure(const std::string& what, const std::exception_ptr& error) {
  auto logger = Env::Logger();
  if (!logger) return;
  LogWithException(*logger, spdlog::level::err, error, "{what} failed",
                   fmt::arg("what", LogText(what)));
}

void Background(std::string what, std::function<void()> work) {
  Tasks::Post([what = std::move(what), work = std::move(work)] {
    try {
      work();
    } catch (...) {
      LogFailure(what, std::current_exception());
    }
  });
}

void SerialQueue::Enqueue(Work work) {
  std::lock_guard lock(mutex_);
  if (!work.key.empty()) {
    for (auto& item : items_) {
      if (item.key == work.key) {
        item = std::move(work);
        return;
      }
    }
  }
  items_.push_back(std::move(work));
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
    Work work;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        running_ = false;
        return;
      }
      work = std::move(items_.front());
      items_.pop_front();
    }
    std::exception_ptr error;
    try {
      work.run();
    } catch (...) {
      error = std::current_exception();
    }
    if (on_done_) on_done_(work.what, work.writes, error);
  }
}

}  // namespace quenmarta::ui
