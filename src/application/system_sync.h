#pragma once

#include <memory>
#include <optional>

#include "application/contracts/repo.h"
#include "application/contracts/roles.h"
#include "application/settings.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Keeps the stored browsers and profiles in step with the machine, asks once
// to become the default browser, keeps the native-messaging manifest of
// every found browser in place, and keeps the catch-all rule and the sample
// filters in place.
//
// What the user set is not thrown away: a browser that is not found but
// that rules still name is kept while it is away (its program missing, or
// not on the search path), with its profiles, so that its rules route to it
// as before once it is back; when the finder tells that its program is no
// longer a browser, its rules move to a found browser. A browser whose
// profile store cannot be read keeps the profiles stored for it. Each step
// runs even when an earlier one failed; every failure and every change to a
// rule is logged.
class SystemSyncService final : public ISyncsSystem {
 public:
  SystemSyncService(std::shared_ptr<ISetsDefaultBrowser> default_browser,
                    std::shared_ptr<IFindsBrowsers> finder,
                    std::shared_ptr<INativeMessageService> native_host,
                    std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked,
                    std::shared_ptr<IRepo> repo, std::shared_ptr<spdlog::logger> logger = nullptr);

  // Asks to become the default browser (once per database), then
  // synchronises, on the worker pool; returns at once.
  std::future<void> Run() override;

  // One synchronisation run on the worker pool; returns at once. Runs in
  // this process take turns, so a refresh started during the start-up run
  // waits for it instead of doubling rows.
  std::future<void> SyncWithSystem() override;

  // The default-browser request of Run.
  void AskToBeDefaultBrowser();

  // The two filters seeded into an empty filter list.
  static std::vector<FilterPtr> SampleFilters();

 private:
  void Sync();
  // Adds the newly found browsers and removes the missing ones that no rule
  // names; returns the missing ones that rules name and that are no longer
  // browsers, for MoveRulesAndRemove.
  std::vector<BrowserPtr> SyncBrowsers(const BrowserMap& found);
  // Moves each rule of `no_longer_browsers` to the found browser of its
  // browser's type that comes first (with the profile of the same name when
  // it has one), else to the first found browser with no profile; then
  // removes those browsers. Each move is logged.
  void MoveRulesAndRemove(const std::vector<BrowserPtr>& no_longer_browsers,
                          const BrowserMap& found);
  void InstallManifests(const BrowserMap& found);
  void SyncProfiles(const BrowserMap& found);
  // The profiles of `browser` as its finder reports them, each under the
  // browser's id; none when its profile store cannot be read (logged).
  std::optional<std::vector<ProfilePtr>> FoundProfiles(const BrowserPtr& browser);
  void EnsureCatchAllRule(const BrowserMap& found);
  void EnsureSampleFilters();

  std::shared_ptr<ISetsDefaultBrowser> default_browser_;
  std::shared_ptr<IFindsBrowsers> finder_;
  std::shared_ptr<INativeMessageService> native_host_;
  std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked_;
  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quenmarta
