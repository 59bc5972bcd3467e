#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>

#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "host/update/release_feed_checker.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct AutoUpdaterOptions {
  // Waits `period` or until `stop` is triggered; true when the whole period
  // passed. Tests replace it to count and shorten the waits.
  using Wait = std::function<bool(std::chrono::milliseconds period, std::stop_token stop)>;

  // The time between two checks.
  std::chrono::milliseconds Period = std::chrono::seconds(1800);
  // Null: a cancellable wait on the steady clock.
  Wait WaitFor;
};

// Checks the release feed every 30 minutes while the window runs. It tells
// the user about a newer version, or, for a managed installation, downloads
// and stages it so that the next start applies it. Without a feed address
// (a build that names no update site) it logs once that updates are off and
// makes no request.
class AutoUpdater {
 public:
  // A null `update_manager` is the production one (the build's feed, the
  // running version, the default installation).
  AutoUpdater(std::shared_ptr<IEventService> events, std::shared_ptr<INotifies> notifier,
              std::shared_ptr<spdlog::logger> logger,
              std::shared_ptr<ReleaseFeedChecker> update_manager = nullptr,
              AutoUpdaterOptions options = {});

  // Starts the check loop on the worker pool and returns its future: a
  // check at once, then one after every period, until `stop` is triggered.
  // The future then fails with OperationCanceledError; a wait ends at once,
  // and a transfer in progress is stopped. With updates off, the loop ends
  // after its first check.
  std::future<void> WatchForUpdates(std::stop_token stop = {});

  // One check; its failures are logged, never passed on.
  std::future<void> CheckForUpdates();

  // Downloads the update `info` describes and tells the user to relaunch;
  // nothing when `info` is empty. Failures are logged, never passed on.
  std::future<void> HandleUpdateChanged(std::optional<UpdateInfo> info, std::stop_token stop);

  // The default wait.
  static bool WaitCancellably(std::chrono::milliseconds period, std::stop_token stop);

 private:
  struct State;
  static void Check(const std::shared_ptr<State>& state, const std::stop_token& stop);
  static std::future<void> Handle(const std::shared_ptr<State>& state,
                                  std::optional<UpdateInfo> info, std::stop_token stop);

  // Shared with the loop on the pool, which may outlive this object.
  std::shared_ptr<State> state_;
};

}  // namespace quenmarta
