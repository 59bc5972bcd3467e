#include "platform/mac/mac_notifiers.h"

#include "infrastructure/system/proc.h"
#include "infrastructure/uuid.h"

namespace quenmarta::mac {

ProcessRunner DetachedProcessRunner() {
  return [](const std::string& file, const std::vector<std::string>& args) {
    Proc::Run(file, args, RunOptions::Detached());
  };
}

AppleScriptNotifier::AppleScriptNotifier(ProcessRunner run) : run_(std::move(run)) {}

void AppleScriptNotifier::Notify(const std::string& title, const std::string& subtitle,
                                 const std::string& body) {
  run_(std::string(kOsascript), Arguments(title, subtitle, body));
}

std::vector<std::string> AppleScriptNotifier::Arguments(const std::string& title,
                                                        const std::string& subtitle,
                                                        const std::string& body) {
  const std::string_view script = subtitle.empty() ? kScript : kScriptWithSubtitle;
  return {"-e", std::string(script), "--", title, subtitle, body};
}

UNNotifier::UNNotifier(std::shared_ptr<INotificationCenter> center) : center_(std::move(center)) {}

void UNNotifier::Notify(const std::string& title, const std::string& subtitle,
                        const std::string& body) {
  NotificationRequest request{NewUuidV7(), title, subtitle, body, NotificationSound::kDefault};
  center_->AddRequest(request, [](std::optional<ReportedError>) {});
}

}  // namespace quenmarta::mac
