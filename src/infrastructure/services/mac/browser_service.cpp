#include "infrastructure/services/mac/browser_service.h"

#include <cstdlib>

#include "application/tasks.h"
#include "infrastructure/services/chrome_profile.h"
#include "infrastructure/services/mac/mac_app.h"
#include "infrastructure/system/proc.h"

namespace quenmarta {

namespace {

// The Chromium-style "Local State" folders inside Application Support.
std::optional<std::string_view> ChromiumDataFolder(BrowserType type) {
  switch (type) {
    case BrowserType::Brave:
      return "BraveSoftware/Brave-Browser";
    case BrowserType::Chrome:
      return "Google/Chrome";
    case BrowserType::Chromium:
      return "Chromium";
    case BrowserType::Edge:
      return "Microsoft Edge";
    case BrowserType::Opera:
      return "com.operasoftware.Opera";
    case BrowserType::Vivaldi:
      return "Vivaldi";
    default:
      return std::nullopt;
  }
}

}  // namespace

MacFolders MacFolders::ForCurrentUser() {
  MacFolders folders;
  const char* home = std::getenv("HOME");
  folders.home = home != nullptr ? home : "";
  return folders;
}

BrowserService::BrowserService(std::shared_ptr<ISetsDefaultBrowser> inner, MacFolders folders,
                               ProcessRunner run)
    : inner_(std::move(inner)), folders_(std::move(folders)), run_(std::move(run)) {}

std::string BrowserService::SearchLine() const {
  std::string pattern;
  for (const std::string& name : Browser::KnownNames()) {
    if (!pattern.empty()) pattern += "\\|";
    pattern += name;
  }
  return folders_.applications + " -maxdepth 1 -name '*.app' | grep -i '" + pattern + "'";
}

std::future<BrowserMap> BrowserService::FindBrowsersAsync() {
  return Tasks::ContinueWith(Bash::RunAsync("find", {SearchLine()}),
                             [](std::future<ProcResult> search) {
                               const ProcResult result = search.get();
                               if (!result.Success) return BrowserMap{};
                               return BrowsersFromPaths(result.Output);
                             });
}

std::vector<ProfilePtr> BrowserService::GetProfiles(BrowserType type) {
  if (const auto folder = ChromiumDataFolder(type)) {
    return ChromeProfile::GetProfiles(folders_.AppSupport() + "/" + std::string(*folder));
  }
  if (Browser::FirefoxFamily().contains(type)) {
    return FirefoxProfilesFrom(folders_.home + "/Library/Application Support/Firefox/profiles.ini");
  }
  return {};
}

bool BrowserService::LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                                   bool new_instance) {
  std::string program = "open";
  if (new_instance && browser->Type != BrowserType::Safari) {
    program = MacApp::GetBundleExecutable(*browser).value_or("open");
  }
  const std::vector<std::string> arguments =
      program == "open"
          ? MacApp::GetOpenArguments(*browser, url, profile.get(), new_instance, false)
          : MacApp::GetExecArguments(*browser, url, profile.get(), false);
  return run_(program, arguments, false, false).Success;
}

}  // namespace quenmarta
