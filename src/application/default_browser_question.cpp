#include "application/default_browser_question.h"

#include <utility>
#include <vector>

#include "application/env.h"
#include "application/logging.h"
#include "application/tasks.h"

namespace quenmarta {

void DefaultBrowserQuestion::Ask(std::function<void()> on_yes) {
  {
    std::lock_guard lock(mutex_);
    on_yes_ = std::move(on_yes);
    open_ = true;
  }
  Notify();
}

bool DefaultBrowserQuestion::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool DefaultBrowserQuestion::Answer(bool yes) {
  std::function<void()> on_yes;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    open_ = false;
    on_yes = std::exchange(on_yes_, nullptr);
  }
  Notify();
  if (yes && on_yes) on_yes();
  return true;
}

Subscriber DefaultBrowserQuestion::Watch(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_watcher_++;
  watchers_.emplace(id, std::move(changed));
  return Subscriber([this, id] {
    std::lock_guard unsubscribe_lock(mutex_);
    watchers_.erase(id);
  });
}

void DefaultBrowserQuestion::Notify() {
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
  }
  for (const auto& watcher : watchers) watcher();
}

ConfirmedDefaultBrowserService::ConfirmedDefaultBrowserService(
    std::shared_ptr<ISetsDefaultBrowser> inner, std::shared_ptr<DefaultBrowserQuestion> question)
    : inner_(std::move(inner)), question_(std::move(question)) {}

std::future<bool> ConfirmedDefaultBrowserService::SetAsDefault() {
  Env::LogDebug("Asking whether Quenmarta should become the default browser");
  // The registration runs on the pool: the answer comes from the window's
  // thread, which must not wait for the desktop's tools.
  question_->Ask([inner = inner_] {
    Env::LogDebug("The user said yes: registering Quenmarta as the default browser");
    Tasks::Post([inner] {
      // The service logs the failures it reports as false; the switch
      // shows the outcome.
      try {
        inner->SetAsDefault().get();
      } catch (...) {
        if (auto logger = Env::Logger()) {
          LogWithException(*logger, spdlog::level::err, std::current_exception(),
                           "Registering Quenmarta as the default browser failed");
        }
      }
    });
  });
  return Tasks::FromResult(true);
}

}  // namespace quenmarta
