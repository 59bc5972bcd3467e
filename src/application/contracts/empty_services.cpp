#include "application/contracts/roles.h"
#include "application/tasks.h"
#include "domain/rule.h"

namespace quenmarta {

std::future<bool> EmptyBrowserService::SetAsDefault() { return Tasks::FromResult(true); }
std::future<void> EmptyBrowserService::ToggleDefault() { return Tasks::Completed(); }
std::future<bool> EmptyBrowserService::IsDefaultAsync() { return Tasks::FromResult(true); }

std::future<BrowserMap> EmptyBrowserService::FindBrowsersAsync() {
  return Tasks::FromResult(BrowserMap{});
}

std::vector<ProfilePtr> EmptyBrowserService::GetProfiles(BrowserType) { return {}; }

bool EmptyBrowserService::LaunchBrowser(BrowserPtr, std::string, ProfilePtr, bool) { return true; }

std::future<void> EmptyLaunchService::LaunchAsync(std::vector<std::string>) {
  return Tasks::Completed();
}

std::future<LaunchMatch> EmptyLaunchService::GetMatchAsync(std::string, std::string) {
  return Tasks::FromResult(LaunchMatch{Rule::Default(), Browser::Unknown(), Profile::None()});
}

std::future<void> EmptySystemSyncService::Run() { return Tasks::Completed(); }
std::future<void> EmptySystemSyncService::SyncWithSystem() { return Tasks::Completed(); }

}  // namespace quenmarta
