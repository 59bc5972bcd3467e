#pragma once

#include <memory>

#include "application/contracts/repo.h"
#include "application/contracts/roles.h"
#include "application/settings.h"

namespace quenmarta {

// Keeps the stored browsers and profiles in step with the machine, asks once
// to become the default browser, installs the native-messaging manifest for
// every new browser, and keeps the catch-all rule and the sample filters in
// place.
class SystemSyncService final : public ISyncsSystem {
 public:
  SystemSyncService(std::shared_ptr<ISetsDefaultBrowser> default_browser,
                    std::shared_ptr<IFindsBrowsers> finder,
                    std::shared_ptr<INativeMessageService> native_host,
                    std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked,
                    std::shared_ptr<IRepo> repo);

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
  void SyncBrowsers(const BrowserMap& found);
  void SyncProfiles(const BrowserMap& found);
  void EnsureCatchAllRule(const BrowserMap& found);
  void EnsureSampleFilters();

  std::shared_ptr<ISetsDefaultBrowser> default_browser_;
  std::shared_ptr<IFindsBrowsers> finder_;
  std::shared_ptr<INativeMessageService> native_host_;
  std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked_;
  std::shared_ptr<IRepo> repo_;
};

}  // namespace quenmarta
