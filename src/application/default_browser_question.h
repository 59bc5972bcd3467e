#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "application/contracts/roles.h"
#include "application/event_service.h"

namespace quenmarta {

// The question "Make Quenmarta your default browser?", put to the user by
// the window where registering asks nobody (the xdg tools change the
// default silently). Asked on the worker pool, watched and answered on the
// window's thread; every member is thread-safe.
class DefaultBrowserQuestion {
 public:
  // Opens the question. `on_yes` runs once, on the answering thread, when
  // the user says yes; it replaces the action of a question still open.
  void Ask(std::function<void()> on_yes);
  // Whether the question waits for an answer.
  bool IsOpen() const;
  // Closes the open question with the user's answer, running its action on
  // yes. False, doing nothing, when no question is open.
  bool Answer(bool yes);
  // `changed` runs after each opening and closing, on the thread that
  // opened or closed the question, until the subscription is disposed (a
  // call already under way then may still finish).
  Subscriber Watch(std::function<void()> changed);

 private:
  void Notify();

  mutable std::mutex mutex_;
  std::function<void()> on_yes_;
  bool open_ = false;
  std::uint64_t next_watcher_ = 0;
  std::map<std::uint64_t, std::function<void()>> watchers_;
};

// Registers only after the user said yes: SetAsDefault opens the question
// and yields true at once, as on a system that asks for the confirmation
// itself; yes then runs the inner service's SetAsDefault. The other two
// operations only forward.
class ConfirmedDefaultBrowserService final : public ISetsDefaultBrowser {
 public:
  ConfirmedDefaultBrowserService(std::shared_ptr<ISetsDefaultBrowser> inner,
                                 std::shared_ptr<DefaultBrowserQuestion> question);

  std::future<bool> SetAsDefault() override;
  std::future<void> ToggleDefault() override { return inner_->ToggleDefault(); }
  std::future<bool> IsDefaultAsync() override { return inner_->IsDefaultAsync(); }

 private:
  std::shared_ptr<ISetsDefaultBrowser> inner_;
  std::shared_ptr<DefaultBrowserQuestion> question_;
};

}  // namespace quenmarta
