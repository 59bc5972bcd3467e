#pragma once

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "application/contracts/config.h"
#include "domain/browser.h"
#include "domain/date_time.h"
#include "domain/launch_match.h"

namespace quenmarta {

// Installed browsers by id (Browser::Id).
using BrowserMap = std::map<std::string, BrowserPtr>;

// Launches URLs by the user's rules.
class ILaunchesUrls {
 public:
  virtual ~ILaunchesUrls() = default;
  virtual std::future<void> LaunchAsync(std::vector<std::string> urls) = 0;
  // The match for `url` coming from the application named `app`.
  virtual std::future<LaunchMatch> GetMatchAsync(std::string url, std::string app) = 0;
};

// Finds the installed browsers and their profiles.
class IFindsBrowsers {
 public:
  virtual ~IFindsBrowsers() = default;
  // Whether `browser`, a stored browser that the last search did not find,
  // is no longer a browser at all rather than away for a while: its program
  // is still there, but its name maps to no browser (a program once taken
  // for one) or it is one with a browser of `found` (a wrapper or a link to
  // it). A program that is missing, or whose name still maps to a browser
  // (its folder left the search path), is away. False when that cannot be
  // told.
  virtual bool IsNoLongerABrowser(const Browser& /*browser*/, const BrowserMap& /*found*/) {
    return false;
  }
  virtual std::future<BrowserMap> FindBrowsersAsync() = 0;
  virtual std::vector<ProfilePtr> GetProfiles(BrowserType type) = 0;
  // The profiles of one found browser: those of its type, unless where the
  // browser keeps its data depends on more than its type.
  virtual std::vector<ProfilePtr> GetProfilesOf(const Browser& browser) {
    return GetProfiles(browser.Type);
  }
  // The browser to prefer among `found` (not empty), such as for the
  // catch-all rule: here the first by id.
  virtual BrowserPtr FirstBrowser(const BrowserMap& found) { return found.begin()->second; }
};

// Opens a URL in a browser with a profile.
class ILaunchesBrowsers {
 public:
  virtual ~ILaunchesBrowsers() = default;
  // True when the browser was started. `profile` may be null.
  virtual bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                             bool new_instance) = 0;
};

// Opens links in one browser without the user's rules: the last resort
// for links the rules did not open.
class IOpensLinksWithoutRules {
 public:
  virtual ~IOpensLinksWithoutRules() = default;
  // The browser's name; none when no such browser is known.
  virtual std::optional<std::string> BrowserName() = 0;
  // True when `url` was handed to that browser.
  virtual bool Open(const std::string& url) = 0;
};

// Makes this program the desktop's default web browser.
class ISetsDefaultBrowser {
 public:
  virtual ~ISetsDefaultBrowser() = default;
  virtual std::future<bool> SetAsDefault() = 0;
  virtual std::future<void> ToggleDefault() = 0;
  virtual std::future<bool> IsDefaultAsync() = 0;
};

// Keeps the stored browsers and profiles in step with the machine.
class ISyncsSystem {
 public:
  virtual ~ISyncsSystem() = default;
  // Starts the synchronisation on the worker pool and returns at once.
  virtual std::future<void> Run() = 0;
  virtual std::future<void> SyncWithSystem() = 0;
};

// Shows the user a notification.
class INotifies {
 public:
  virtual ~INotifies() = default;
  virtual void Notify(std::string title, std::string body) = 0;
};

// Knows the application that was active before this one.
class IDesktopService {
 public:
  virtual ~IDesktopService() = default;
  // Its name; "" when unknown.
  virtual std::string GetLastActiveAppName() = 0;
};

// Serves the browser extension over native messaging.
class INativeMessageService {
 public:
  virtual ~INativeMessageService() = default;
  virtual std::future<void> InstallAsync(BrowserType type) = 0;
  virtual std::future<void> RunAsync() = 0;
};

// The window's dark mode.
class IThemeService {
 public:
  virtual ~IThemeService() = default;
  virtual IConfig<bool>& DarkMode() = 0;
  virtual std::future<void> ToggleDarkMode() = 0;
};

// The clock.
class ITime {
 public:
  virtual ~ITime() = default;
  virtual DateTime UtcNow() const = 0;
};

class SystemTime final : public ITime {
 public:
  DateTime UtcNow() const override { return quenmarta::UtcNow(); }
};

// The composition's lookup of a service by type.
class IResolver {
 public:
  virtual ~IResolver() = default;
  template <typename T>
  std::shared_ptr<T> Get() {
    return std::static_pointer_cast<T>(Get(typeid(T)));
  }

 protected:
  virtual std::shared_ptr<void> Get(std::type_index type) = 0;
};

// Finds nothing, launches nothing and says yes: the design-time twin.
class EmptyBrowserService final : public ISetsDefaultBrowser,
                                  public IFindsBrowsers,
                                  public ILaunchesBrowsers {
 public:
  std::future<bool> SetAsDefault() override;
  std::future<void> ToggleDefault() override;
  std::future<bool> IsDefaultAsync() override;
  std::future<BrowserMap> FindBrowsersAsync() override;
  std::vector<ProfilePtr> GetProfiles(BrowserType type) override;
  bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                     bool new_instance) override;
};

// Launches nothing; every URL gets the no-match result.
class EmptyLaunchService final : public ILaunchesUrls {
 public:
  std::future<void> LaunchAsync(std::vector<std::string> urls) override;
  std::future<LaunchMatch> GetMatchAsync(std::string url, std::string app) override;
};

class EmptySystemSyncService final : public ISyncsSystem {
 public:
  std::future<void> Run() override;
  std::future<void> SyncWithSystem() override;
};

}  // namespace quenmarta
