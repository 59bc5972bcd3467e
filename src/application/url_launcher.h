#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/contracts/repo.h"
#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "application/rule_matcher.h"
#include "domain/launch_match.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// The road of every link: clean it, rewrite it with the enabled filters,
// find the first matching rule by priority, open it in that rule's browser
// and profile, and tell the user.
class UrlLauncher final : public ILaunchesUrls {
 public:
  UrlLauncher(std::shared_ptr<IRepo> repo, std::shared_ptr<INotifies> notifier,
              std::shared_ptr<ILaunchesBrowsers> browsers, std::shared_ptr<IDesktopService> desktop,
              std::shared_ptr<IEventService> events, std::shared_ptr<spdlog::logger> logger,
              std::shared_ptr<IOpensLinksWithoutRules> last_resort = nullptr);

  // Handles the links the browser extension sends, for as long as this
  // launcher lives, and marks each request that was handed to a browser.
  void Init();

  // Launches the URLs one after the other. A link the rules do not open (no
  // rule takes it, its browser is missing or does not start, or the rules
  // cannot be read) goes to the last resort's browser, when there is one,
  // and the user is told once per call why; the next URL is still tried.
  // The call fails when a link was opened nowhere. Blank links are skipped.
  std::future<void> LaunchAsync(std::vector<std::string> urls) override;

  // The match for `url` from the application `app`, announced on the bus.
  std::future<LaunchMatch> GetMatchAsync(std::string url, std::string app) override;

  // The match alone: the first rule by priority (ties in stored order)
  // whose pattern is found in the URL, or in `app` for application rules;
  // DefaultMatch when none is. Read errors travel as exceptions.
  LaunchMatch GetMatchCore(const std::string& url, const std::string& app);

  // The no-match result, the same object every time.
  const LaunchMatch& DefaultMatch() const { return default_match_; }

  // The URL without this program's scheme prefix and with "http//" and
  // "https//" repaired, in any letter case.
  static std::string Clean(std::string_view url);

 private:
  // LaunchAsync's work; the number of URLs handed to a browser.
  std::future<std::size_t> LaunchCountingAsync(std::vector<std::string> urls);
  std::size_t Launch(const std::vector<std::string>& urls);
  // The match, with the application's name asked of `app` only when an
  // application rule is reached.
  std::future<LaunchMatch> MatchAsync(const std::string& url, const RuleTester::AppSource& app);
  LaunchMatch MatchCore(const std::string& url, const RuleTester::AppSource& app);

  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<INotifies> notifier_;
  std::shared_ptr<ILaunchesBrowsers> browsers_;
  std::shared_ptr<IDesktopService> desktop_;
  std::shared_ptr<IEventService> events_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<IOpensLinksWithoutRules> last_resort_;
  const LaunchMatch default_match_;
  Subscriber from_browser_;
};

}  // namespace quenmarta
