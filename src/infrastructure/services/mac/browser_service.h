#pragma once

#include <memory>
#include <string>

#include "application/contracts/roles.h"
#include "infrastructure/services/browser_common.h"

namespace quenmarta {

// Where the macOS browser service looks.
struct MacFolders {
  // The folders searched for *.app bundles, as shell words (constant text).
  std::string applications = "/Applications ~/Applications";
  // The user's home folder.
  std::string home;

  // The user's local application-data folder: Library/Application Support.
  std::string AppSupport() const { return home + "/Library/Application Support"; }
  static MacFolders ForCurrentUser();
};

// Finds the browsers installed on a Mac, reads their profiles and opens
// links in them through "open"; default-browser requests go to the inner
// service.
class BrowserService final : public IFindsBrowsers,
                             public ILaunchesBrowsers,
                             public ISetsDefaultBrowser {
 public:
  explicit BrowserService(std::shared_ptr<ISetsDefaultBrowser> inner,
                          MacFolders folders = MacFolders::ForCurrentUser(),
                          ProcessRunner run = &Proc::Run);

  std::future<BrowserMap> FindBrowsersAsync() override;
  std::vector<ProfilePtr> GetProfiles(BrowserType type) override;
  bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                     bool new_instance) override;
  std::future<bool> SetAsDefault() override { return inner_->SetAsDefault(); }
  std::future<void> ToggleDefault() override { return inner_->ToggleDefault(); }
  std::future<bool> IsDefaultAsync() override { return inner_->IsDefaultAsync(); }

  // The shell line of the search: find in the application folders, then
  // grep for any of the known browser names.
  std::string SearchLine() const;

 private:
  std::shared_ptr<ISetsDefaultBrowser> inner_;
  MacFolders folders_;
  ProcessRunner run_;
};

}  // namespace quenmarta
