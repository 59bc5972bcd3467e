#include "application/url_launcher.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "application/env.h"
#include "application/log_text.h"
#include "application/logging.h"
#include "application/rule_matcher.h"
#include "application/tasks.h"
#include "domain/filter.h"
#include "domain/text.h"
#include "domain/utf8.h"

namespace quenmarta {

namespace {

// Replaces every occurrence of `from`, in any letter case, by `to`. The text
// is rebuilt only when `from` occurs: a long URL is not copied for nothing.
void ReplaceIgnoreCase(std::string& text, std::string_view from, std::string_view to) {
  const std::string_view view(text);
  std::size_t i = 0;
  while (i < view.size() && !StartsWithIgnoreCase(view.substr(i), from)) ++i;
  if (i == view.size()) return;
  std::string result;
  result.reserve(view.size());
  result.append(view.substr(0, i));
  while (i < view.size()) {
    if (StartsWithIgnoreCase(view.substr(i), from)) {
      result += to;
      i += from.size();
    } else {
      result += view[i++];
    }
  }
  text = std::move(result);
}

void CleanInPlace(std::string& url) {
  ReplaceIgnoreCase(url, "quenmarta://", "");
  ReplaceIgnoreCase(url, "https//", "https://");
  ReplaceIgnoreCase(url, "http//", "http://");
}

std::string Join(const std::vector<std::string>& urls) {
  std::string text;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) text += ", ";
    text += LogText(urls[i]);
  }
  return text;
}

}  // namespace

UrlLauncher::UrlLauncher(std::shared_ptr<IRepo> repo, std::shared_ptr<INotifies> notifier,
                         std::shared_ptr<ILaunchesBrowsers> browsers,
                         std::shared_ptr<IDesktopService> desktop,
                         std::shared_ptr<IEventService> events,
                         std::shared_ptr<spdlog::logger> logger,
                         std::shared_ptr<IOpensLinksWithoutRules> last_resort)
    : repo_(std::move(repo)),
      notifier_(std::move(notifier)),
      browsers_(std::move(browsers)),
      desktop_(std::move(desktop)),
      events_(std::move(events)),
      logger_(std::move(logger)),
      last_resort_(std::move(last_resort)),
      default_match_{Rule::Default(), Browser::Unknown(), Profile::None()} {}

void UrlLauncher::Init() {
  from_browser_ = events_->Subscribe<LaunchRequestEvent::FromBrowser>(
      [this](const LaunchRequestEvent::FromBrowser& request) {
        logger_->info("Received request from browser for URL: {url}",
                      fmt::arg("url", LogText(request.Url)));
        // One copy of the URL (the event is shared and stays as it is); a
        // braced list would copy it twice.
        std::vector<std::string> urls;
        urls.push_back(request.Url);
        // The request's outcome is shared by its copies and outlives them.
        return Tasks::ContinueWith(
            LaunchCountingAsync(std::move(urls)),
            [outcome = request.Outcome()](std::future<std::size_t> done) {
              // A link opened nowhere was logged and notified already: the
              // request stays unmarked, so the extension hears "Ok": false.
              try {
                if (done.get() > 0) outcome->store(true);
              } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
              }
            });
      });
}

std::string UrlLauncher::Clean(std::string_view url) {
  std::string cleaned(url);
  CleanInPlace(cleaned);
  return cleaned;
}

std::future<void> UrlLauncher::LaunchAsync(std::vector<std::string> urls) {
  return Tasks::ContinueWith(LaunchCountingAsync(std::move(urls)),
                             [](std::future<std::size_t> done) { done.get(); });
}

std::future<std::size_t> UrlLauncher::LaunchCountingAsync(std::vector<std::string> urls) {
  // The text is the message itself, braces and all.
  const std::string entry = "LaunchAsync(" + Join(urls) + ")";
  logger_->log(spdlog::level::info, spdlog::string_view_t(entry));
  if (urls.empty()) return Tasks::FromResult(std::size_t{0});
  return Tasks::Run([this, urls = std::move(urls)] {
    try {
      return Launch(urls);
    } catch (...) {
      // Standard error is never seen when a desktop click starts us.
      const auto error = std::current_exception();
      LogWithException(*logger_, spdlog::level::err, error, "Could not launch {urls}: {exception}",
                       fmt::arg("urls", Join(urls)),
                       fmt::arg("exception", LogText(Describe(error))));
      throw;
    }
  });
}

namespace {

// Why a link was not opened by its rule.
enum class Miss {
  kUnreadable,      // the rules (or the records they name) could not be read
  kNoRule,          // no rule takes the link
  kBrowserMissing,  // the rule's browser is not installed
  kBrowserFailed,   // the rule's browser did not start
};

// A link the rules did not open, and why.
struct Missed {
  std::string url;
  Miss miss;
  // The notification's title and the reason, one line.
  std::string title;
  std::string reason;
};

std::string Links(std::size_t count) {
  return count == 1 ? "1 link" : std::to_string(count) + " links";
}

}  // namespace

std::size_t UrlLauncher::Launch(const std::vector<std::string>& urls) {
  std::vector<Missed> missed;
  std::exception_ptr read_error;
  const auto unreadable = [&](std::string url, std::exception_ptr error) {
    const std::string reason = Describe(error);
    // Every link meets the same damage: it is logged when it first shows.
    if (!read_error || Describe(read_error) != reason) {
      logger_->error("Could not read the rules: {reason}", fmt::arg("reason", LogText(reason)));
    }
    if (!read_error) read_error = error;
    missed.push_back({std::move(url), Miss::kUnreadable, "Could not read the rules", reason});
  };
  const auto cleaned = [](const std::string& received) {
    // Patterns see only valid UTF-8, so that every kind of pattern reads
    // a stray byte the same way.
    std::string url = IsValidUtf8(received) ? received : ReplaceInvalidSequences(received);
    CleanInPlace(url);
    return url;
  };

  std::vector<FilterPtr> filters;
  bool readable = true;
  try {
    repo_->Ready().get();
    filters = repo_->GetFilters();
  } catch (...) {
    readable = false;
    const auto error = std::current_exception();
    for (const std::string& received : urls) {
      std::string url = cleaned(received);
      if (TrimWhiteSpace(url).empty()) continue;
      unreadable(std::move(url), error);
    }
  }
  std::erase_if(filters, [](const FilterPtr& filter) { return !filter->IsEnabled; });
  RuleMatcher::SortByPriority(filters);
  const std::string line_break = Env::Platform() == Platform::Linux ? "\r" : "\n";

  // The source application is asked for once per call, and only when a rule
  // on its name is reached: the lookup may take a while.
  std::optional<std::string> app;
  const RuleTester::AppSource app_source = [&]() -> std::string_view {
    if (!app) app = ReplaceInvalidSequences(desktop_->GetLastActiveAppName());
    return *app;
  };

  std::size_t opened = 0;
  const std::vector<std::string> none;
  for (const std::string& received : readable ? urls : none) {
    auto [filtered, url] = RuleMatcher::ApplyFilters(filters, cleaned(received), *logger_);
    if (filtered) {
      logger_->info("Filtered URL: {url} -> {filteredUrl}", fmt::arg("url", LogText(received)),
                    fmt::arg("filteredUrl", LogText(url)));
    }
    // A link that is empty or only white space is nothing to open.
    if (TrimWhiteSpace(url).empty()) {
      logger_->warn("No match for URL: {url}", fmt::arg("url", LogText(url)));
      continue;
    }
    LaunchMatch match = default_match_;
    try {
      match = MatchAsync(url, app_source).get();
    } catch (...) {
      unreadable(std::move(url), std::current_exception());
      continue;
    }
    if (match == default_match_) {
      logger_->warn("No match for URL: {url}", fmt::arg("url", LogText(url)));
      missed.push_back({std::move(url), Miss::kNoRule, "No rule takes the link", ""});
      continue;
    }
    const Browser& browser = *match.Browser;
    const std::string shown_app = app.value_or("");
    // The profile it opens in, when one is passed: the rule's, or the one
    // the browser opens by itself.
    const Profile* profile = browser.GetLaunchArguments(match.Profile.get(), false).empty()
                                 ? nullptr
                                 : match.Profile.get();
    if (profile) {
      logger_->info(
          "Opening {browserName} with URL: {url} from app '{app}' in profile '{profileName}'",
          fmt::arg("browserName", LogText(browser.CosmeticName)), fmt::arg("url", LogText(url)),
          fmt::arg("app", LogText(shown_app)),
          fmt::arg("profileName", LogText(profile->CosmeticName)));
    } else {
      logger_->info("Opening {browserName} with URL: {url} from app '{app}'",
                    fmt::arg("browserName", LogText(browser.CosmeticName)),
                    fmt::arg("url", LogText(url)), fmt::arg("app", LogText(shown_app)));
    }
    const bool ok = browsers_->LaunchBrowser(match.Browser, std::string(TrimWhiteSpace(url)),
                                             match.Profile, false);
    if (!ok) {
      // A browser that is not installed now is kept for its rules; say so.
      std::error_code no_file;
      if (!std::filesystem::exists(browser.Command, no_file)) {
        logger_->error(
            "Could not open {browserName}: it is missing, '{browserCommand}' was not found",
            fmt::arg("browserName", LogText(browser.CosmeticName)),
            fmt::arg("browserCommand", LogText(browser.Command)));
        missed.push_back(
            {std::move(url), Miss::kBrowserMissing, "Could not open " + browser.CosmeticName,
             browser.CosmeticName + " is missing: '" + browser.Command + "' was not found."});
      } else {
        logger_->error(
            "Could not open {browserName}. Ensure its command '{browserCommand}' exists and is "
            "executable. ",
            fmt::arg("browserName", LogText(browser.CosmeticName)),
            fmt::arg("browserCommand", LogText(browser.Command)));
        missed.push_back({std::move(url), Miss::kBrowserFailed,
                          "Could not open " + browser.CosmeticName,
                          "Ensure that '" + browser.Command + "' exists and is executable."});
      }
      continue;
    }
    ++opened;
    std::string body = filtered ? "Filtered URL: " : "URL: ";
    // Sized once: a very long URL is not copied again as the text grows.
    body.reserve(body.size() + url.size() + line_break.size() + 5 + shown_app.size());
    body.append(url);
    // An unknown source application gets no line.
    if (!shown_app.empty()) body.append(line_break).append("App: ").append(shown_app);
    std::string title = "Opening " + browser.CosmeticName;
    if (profile) title.append(" (").append(profile->CosmeticName).append(")");
    notifier_->Notify(std::move(title), std::move(body));
  }
  if (missed.empty()) return opened;

  // The links the rules did not open go to the last resort, and the user
  // is told once for all of them.
  const std::optional<std::string> browser =
      last_resort_ ? last_resort_->BrowserName() : std::nullopt;
  std::size_t rescued = 0;
  for (const Missed& link : missed) {
    if (!browser) {
      logger_->error("The link {url} was not opened: no earlier default browser is known",
                     fmt::arg("url", LogText(link.url)));
      continue;
    }
    logger_->info("Opening {browserName} with URL: {url} as the last resort",
                  fmt::arg("browserName", LogText(*browser)), fmt::arg("url", LogText(link.url)));
    if (last_resort_->Open(std::string(TrimWhiteSpace(link.url)))) {
      ++rescued;
    } else {
      logger_->error("Could not open {browserName} with URL: {url}",
                     fmt::arg("browserName", LogText(*browser)),
                     fmt::arg("url", LogText(link.url)));
    }
  }

  // Each reason once, with the number of links it stands for.
  std::vector<std::pair<const Missed*, std::size_t>> reasons;
  bool by_rules = true;
  for (const Missed& link : missed) {
    if (link.miss == Miss::kBrowserMissing || link.miss == Miss::kBrowserFailed) by_rules = false;
    auto same = std::find_if(reasons.begin(), reasons.end(), [&](const auto& reason) {
      return reason.first->miss == link.miss && reason.first->reason == link.reason;
    });
    if (same == reasons.end()) {
      reasons.emplace_back(&link, 1);
    } else {
      ++same->second;
    }
  }
  std::string body;
  for (const auto& [link, count] : reasons) {
    if (link->miss == Miss::kNoRule) {
      body += count == 1 ? "No rule matches the link." : "No rule matches " + Links(count) + ".";
    } else {
      body += link->reason;
      if (count > 1) body += " (" + Links(count) + ")";
    }
    body += line_break;
  }
  const std::size_t total = opened + missed.size();
  if (!browser) {
    body += missed.size() == total ? std::string("No link was opened")
                                   : std::to_string(missed.size()) + " of " +
                                         std::to_string(total) + " links were not opened";
    body += ": no earlier default browser is known.";
  } else if (rescued == missed.size()) {
    body += "Opened in " + *browser + (by_rules ? " without the rules." : " instead.");
  } else {
    body += "Could not open " + std::to_string(missed.size() - rescued) + " of " +
            std::to_string(missed.size()) + " links in " + *browser + ".";
  }
  notifier_->Notify(missed.front().title, std::move(body));
  if (rescued < missed.size()) {
    if (read_error) std::rethrow_exception(read_error);
    throw std::runtime_error(std::to_string(missed.size() - rescued) + " of " +
                             std::to_string(total) + " links were not opened");
  }
  return opened + rescued;
}

std::future<LaunchMatch> UrlLauncher::GetMatchAsync(std::string url, std::string app) {
  return MatchAsync(url, [&app]() -> std::string_view { return app; });
}

std::future<LaunchMatch> UrlLauncher::MatchAsync(const std::string& url,
                                                 const RuleTester::AppSource& app) {
  return Tasks::Start([&] {
    LaunchMatch match = MatchCore(url, app);
    auto published = events_->PublishAsync(LaunchMatchEvent::Created(match));
    return Tasks::ContinueWith(std::move(published),
                               [match = std::move(match)](std::future<void> done) {
                                 done.get();
                                 return match;
                               });
  });
}

LaunchMatch UrlLauncher::GetMatchCore(const std::string& url, const std::string& app) {
  return MatchCore(url, [&app]() -> std::string_view { return app; });
}

LaunchMatch UrlLauncher::MatchCore(const std::string& url, const RuleTester::AppSource& app) {
  if (url.empty()) return default_match_;
  // Rules are read by priority and tested as they come, up to the first
  // that passes; browsers and profiles are read only once one did.
  const RuleTester tester(url, app, *logger_);
  RulePtr rule = repo_->FindRule([&](const Rule& candidate) { return tester.Passes(candidate); });
  if (!rule) return default_match_;
  auto match =
      RuleMatcher::Complete(std::move(rule), repo_->GetBrowsers(), repo_->GetProfiles(), *logger_);
  return match ? *std::move(match) : default_match_;
}

}  // namespace quenmarta
