#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mac/notification_center.h"

namespace quenmarta::mac {

// Shows one notification.
class IMacNotifier {
 public:
  virtual ~IMacNotifier() = default;
  virtual void Notify(const std::string& title, const std::string& subtitle,
                      const std::string& body) = 0;
};

// Starts a program with an argument vector and returns at once.
using ProcessRunner =
    std::function<void(const std::string& file, const std::vector<std::string>& args)>;
// Starts the program detached, reading nothing and waiting for nothing; a
// program that cannot be started is ignored.
ProcessRunner DetachedProcessRunner();

// Shows notifications through an AppleScript run by osascript. The script
// is constant; title, subtitle and body reach it as the run handler's
// arguments, so no text can change it.
class AppleScriptNotifier final : public IMacNotifier {
 public:
  static constexpr std::string_view kOsascript = "/usr/bin/osascript";
  // argv: title, subtitle (ignored), body.
  static constexpr std::string_view kScript =
      "on run argv\n"
      "display notification (item 3 of argv) with title (\"Quenmarta: \" & item 1 of argv)\n"
      "end run";
  // argv: title, subtitle, body.
  static constexpr std::string_view kScriptWithSubtitle =
      "on run argv\n"
      "display notification (item 3 of argv) with title (\"Quenmarta: \" & item 1 of argv) "
      "subtitle (item 2 of argv)\n"
      "end run";

  explicit AppleScriptNotifier(ProcessRunner run = DetachedProcessRunner());

  void Notify(const std::string& title, const std::string& subtitle,
              const std::string& body) override;

  // The arguments osascript gets: the script, the end of its options (so
  // that a text starting with "-" stays an argument of the script), then
  // title, subtitle and body.
  static std::vector<std::string> Arguments(const std::string& title, const std::string& subtitle,
                                            const std::string& body);

 private:
  ProcessRunner run_;
};

// Shows notifications through the notification centre, at once and with
// the default sound.
class UNNotifier final : public IMacNotifier {
 public:
  explicit UNNotifier(std::shared_ptr<INotificationCenter> center);

  // The request's identifier is a new version-7 UUID; the outcome is
  // ignored.
  void Notify(const std::string& title, const std::string& subtitle,
              const std::string& body) override;

 private:
  std::shared_ptr<INotificationCenter> center_;
};

}  // namespace quenmarta::mac
