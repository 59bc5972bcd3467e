#include "platform/mac/notify_service.h"

#include <spdlog/logger.h>

#include "application/log_text.h"
#include "application/tasks.h"
#include "platform/mac/unc_delegate.h"

namespace quenmarta::mac {
namespace {

// The error code of the notification centre for "notifications are not
// allowed".
constexpr long kNotificationsNotAllowed = 1;

}  // namespace

NotifyService::NotifyService(std::shared_ptr<INotificationCenter> center,
                             std::shared_ptr<spdlog::logger> logger, ProcessRunner run_process)
    : state_(std::make_shared<State>()) {
  state_->center = std::move(center);
  state_->logger = std::move(logger);
  state_->notifier.store(std::make_shared<AppleScriptNotifier>(std::move(run_process)));
}

std::future<void> NotifyService::Init() {
  state_->center->SetDelegate(std::make_shared<UncDelegate>());
  return Tasks::Run([state = state_] {
    const NotificationSettings settings = state->center->GetNotificationSettingsAsync().get();
    state->logger->info("NotifyService.Init(): Current notification permission: {status}",
                        fmt::arg("status", LogText(ToString(settings.Status))));
    const bool allowed =
        settings.Status == AuthorizationStatus::kAuthorized || RequestPermission(state).get();
    if (allowed) state->notifier.store(std::make_shared<UNNotifier>(state->center));
  });
}

std::future<bool> NotifyService::RequestPermissionAsync() { return RequestPermission(state_); }

std::future<bool> NotifyService::RequestPermission(const std::shared_ptr<State>& state) {
  state->logger->info(
      "NotifyService.RequestPermissionAsync(): Requesting notification permissions...");
  std::future<AuthorizationResult> request =
      state->center->RequestAuthorizationAsync(kAuthorizationAlert | kAuthorizationSound);
  return Tasks::ContinueWith(std::move(request), [state](std::future<AuthorizationResult> done) {
    const AuthorizationResult result = done.get();
    state->logger->info("NotifyService.RequestPermissionAsync():   Approved?: {isApproved}",
                        fmt::arg("isApproved", result.Granted ? "True" : "False"));
    if (!result.Granted && result.Error) {
      state->logger->debug("NotifyService.RequestPermissionAsync():   Error: {error}",
                           fmt::arg("error", LogText(result.Error->LocalizedDescription)));
      if (result.Error->Code == kNotificationsNotAllowed) {
        state->logger->debug(
            "NotifyService.RequestPermissionAsync():   Error code is {errorCode}. "
            "Either the app is not codesigned, NSApplication.Init() was not called, "
            "NSApplication.SharedApplication.Delegate was not set, "
            "or the user denied permission.",
            fmt::arg("errorCode", result.Error->Code));
      }
    }
    return result.Granted;
  });
}

void NotifyService::Notify(std::string title, std::string body) {
  state_->logger->debug("{MethodName}({title}, {body})", fmt::arg("MethodName", "NotifyAsync"),
                        fmt::arg("title", LogText(title)),
                        fmt::arg("body", LogText(ShowLineBreaks(body))));
  // One load: a notification goes through the notifier current now, even
  // if the permission check replaces it meanwhile.
  const std::shared_ptr<IMacNotifier> notifier = state_->notifier.load();
  notifier->Notify(title, "", body);
}

std::string NotifyService::ShowLineBreaks(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      shown += "\\n";
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace quenmarta::mac
