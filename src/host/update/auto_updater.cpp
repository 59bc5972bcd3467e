#include "host/update/auto_updater.h"

#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "application/effect.h"
#include "application/log_text.h"
#include "application/logging.h"
#include "application/tasks.h"
#include "domain/events.h"
#include "domain/text.h"
#include "host/update/update_errors.h"

namespace quenmarta {

struct AutoUpdater::State {
  std::shared_ptr<IEventService> events;
  std::shared_ptr<INotifies> notifier;
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<ReleaseFeedChecker> update_manager;
  AutoUpdaterOptions options;
  // Whether "updates are off" was logged.
  std::atomic<bool> told_off{false};

  bool UpdatesOff() const { return TrimWhiteSpace(update_manager->Options().FeedAddress).empty(); }
};

AutoUpdater::AutoUpdater(std::shared_ptr<IEventService> events, std::shared_ptr<INotifies> notifier,
                         std::shared_ptr<spdlog::logger> logger,
                         std::shared_ptr<ReleaseFeedChecker> update_manager,
                         AutoUpdaterOptions options)
    : state_(std::make_shared<State>()) {
  state_->events = std::move(events);
  state_->notifier = std::move(notifier);
  state_->logger = std::move(logger);
  state_->update_manager =
      update_manager ? std::move(update_manager)
                     : std::make_shared<ReleaseFeedChecker>(ReleaseFeedOptions::Production());
  if (!options.WaitFor) options.WaitFor = &AutoUpdater::WaitCancellably;
  state_->options = std::move(options);
}

bool AutoUpdater::WaitCancellably(std::chrono::milliseconds period, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, period, [] { return false; });
  return !stop.stop_requested();
}

std::future<void> AutoUpdater::WatchForUpdates(std::stop_token stop) {
  return Tasks::Run([state = state_, stop] {
    while (!stop.stop_requested()) {
      Check(state, stop);
      // Without a feed there is nothing to check again.
      if (state->UpdatesOff()) return;
      if (!state->options.WaitFor(state->options.Period, stop)) break;
    }
    throw OperationCanceledError();
  });
}

std::future<void> AutoUpdater::CheckForUpdates() {
  return Tasks::Run([state = state_] { Check(state, {}); });
}

void AutoUpdater::Check(const std::shared_ptr<State>& state, const std::stop_token& stop) {
  spdlog::logger& logger = *state->logger;
  if (state->UpdatesOff()) {
    if (!state->told_off.exchange(true)) {
      logger.info("Automatic updates are off: this build names no update site");
    }
    return;
  }
  logger.info("Checking for updates...");
  try {
    ReleaseFeedChecker& manager = *state->update_manager;
    const auto [version, available] = manager.IsUpdateAvailableAsync(stop).get();
    const bool managed = manager.IsInstalled();
    if (available && !managed) {
      state->events->PublishAsync(UpdateEvent::Available(version)).get();
      state->notifier->Notify("An update to version " + version + " is available.", "");
    } else {
      std::optional<UpdateInfo> info = manager.CheckForUpdatesAsync(stop).get();
      Handle(state, std::move(info), stop).get();
    }
  } catch (...) {
    const auto error = std::current_exception();
    LogWithException(logger, spdlog::level::err, error,
                     "Problem checking for or applying updates: {exception}",
                     fmt::arg("exception", LogText(Describe(error))));
  }
}

std::future<void> AutoUpdater::HandleUpdateChanged(std::optional<UpdateInfo> info,
                                                   std::stop_token stop) {
  return Handle(state_, std::move(info), std::move(stop));
}

std::future<void> AutoUpdater::Handle(const std::shared_ptr<State>& state,
                                      std::optional<UpdateInfo> info, std::stop_token stop) {
  std::future<bool> done = Effect::Try(
      [state, info = std::move(info), stop]() -> std::future<void> {
        if (!info) return Tasks::Completed();
        state->logger->info("Found updates, applying...");
        const std::string version = info->FullRelease.Version.ToString();
        return Tasks::ContinueWith(
            state->update_manager->DownloadUpdatesAsync(*info, stop),
            [state, version](std::future<void> downloaded) {
              downloaded.get();
              state->notifier->Notify("Please relaunch to update to version " + version + ".", "");
            });
      },
      [state](std::exception_ptr error) {
        LogWithException(*state->logger, spdlog::level::err, error,
                         "Problem checking or applying updates: {exception}",
                         fmt::arg("exception", LogText(Describe(error))));
      });
  return Tasks::ContinueWith(std::move(done), [](std::future<bool> handled) { handled.get(); });
}

}  // namespace quenmarta
