#include "platform/linux/linux_notifier.h"

#include <spdlog/logger.h>

#include "application/env.h"
#include "application/log_text.h"
#include "platform/linux/notification_text.h"
#include "platform/linux/program_paths.h"
#include "platform/linux/session_bus.h"

namespace quenmarta {

LinuxNotifierOptions LinuxNotifierOptions::ForCurrentProcess() {
  return {DbusHelperPath(), SessionBus::Address(), std::chrono::milliseconds(1000),
          Env::AppDataPath() + "/Logs"};
}

LinuxNotifier::LinuxNotifier(std::shared_ptr<spdlog::logger> logger, LinuxNotifierOptions options,
                             ProcessRunner run)
    : logger_(std::move(logger)), options_(std::move(options)), run_(std::move(run)) {}

std::vector<std::string> LinuxNotifier::HelperArguments(const std::string& title,
                                                        const std::string& body) const {
  std::vector<std::string> arguments = {"notify", options_.bus_address.value_or(""),
                                        std::to_string(options_.timeout.count()),
                                        NotificationText(title, kMaxNotificationTitleBytes),
                                        NotificationText(body, kMaxNotificationBodyBytes)};
  if (!options_.log_folder.empty()) arguments.push_back(options_.log_folder);
  return arguments;
}

void LinuxNotifier::Notify(std::string title, std::string body) {
  if (logger_->should_log(spdlog::level::debug)) {
    // A body too long to be logged whole is only cut and escaped: it is not
    // copied with its line breaks shown first.
    logger_->debug(
        "{MethodName}({title}, {body})", fmt::arg("MethodName", "NotifyAsync"),
        fmt::arg("title", LogText(title)),
        fmt::arg("body", LogText(body.size() <= kLogValueLimit ? ShowLineBreaks(body) : body)));
  }
  if (!options_.bus_address) {
    WarnOnce("There is no D-Bus session bus: notifications are not shown");
    return;
  }
  std::string reason;
  if (!SessionBus::Reachable(*options_.bus_address, reason)) {
    WarnOnce("The D-Bus session bus at " + *options_.bus_address + " cannot be reached (" + reason +
             "): notifications are not shown");
    return;
  }
  bool started = false;
  try {
    started = run_(options_.helper, HelperArguments(title, body), RunOptions::Detached()).Success;
  } catch (const std::exception& error) {
    logger_->debug("Starting {helper} failed: {error}",
                   fmt::arg("helper", LogText(options_.helper)),
                   fmt::arg("error", LogText(error.what())));
  }
  if (!started) {
    WarnOnce("Cannot start " +
             (options_.helper.empty() ? std::string(kDbusHelperName) : options_.helper) +
             ": notifications are not shown");
  }
}

void LinuxNotifier::WarnOnce(const std::string& message) {
  if (warned_.exchange(true)) {
    logger_->debug("{message}", fmt::arg("message", LogText(message)));
    return;
  }
  logger_->warn("{message}", fmt::arg("message", LogText(message)));
}

}  // namespace quenmarta
