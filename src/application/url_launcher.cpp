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
        return Tasks::ContinueWith(LaunchCountingAsync(std::move(urls)),
                                   [outcome = request.Outcome()](std::future<std::size_t> done) {
                                     if (done.get() > 0) outcome->store(true);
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

std::size_t UrlLauncher::LaunchWithoutRules(const std::vector<std::string>& urls,
                                            std::exception_ptr error) {
  const std::string reason = Describe(error);
  logger_->error("Could not read the rules: {reason}", fmt::arg("reason", LogText(reason)));
  const std::optional<std::string> browser =
      last_resort_ ? last_resort_->BrowserName() : std::nullopt;
  std::size_t opened = 0;
  if (browser) {
    for (const std::string& received : urls) {
      std::string url = IsValidUtf8(received) ? received : ReplaceInvalidSequences(received);
      CleanInPlace(url);
      logger_->info("Opening {browserName} with URL: {url} without the rules",
                    fmt::arg("browserName", LogText(*browser)), fmt::arg("url", LogText(url)));
      if (last_resort_->Open(std::string(TrimWhiteSpace(url)))) {
        ++opened;
      } else {
        logger_->error("Could not open {browserName} with URL: {url}",
                       fmt::arg("browserName", LogText(*browser)), fmt::arg("url", LogText(url)));
      }
    }
  }
  std::string outcome;
  if (!browser) {
    outcome = "No link was opened: no earlier default browser is known.";
  } else if (opened == urls.size()) {
    outcome = "Opened in " + *browser + " without the rules.";
  } else {
    outcome = "Could not open " + std::to_string(urls.size() - opened) + " of " +
              std::to_string(urls.size()) + " links in " + *browser + ".";
  }
  const std::string line_break = Env::Platform() == Platform::Linux ? "\r" : "\n";
  notifier_->Notify("Could not read the rules", reason + line_break + outcome);
  if (opened < urls.size()) std::rethrow_exception(error);
  return opened;
}

std::size_t UrlLauncher::Launch(const std::vector<std::string>& urls) {
  try {
    repo_->Ready().get();
  } catch (...) {
    return LaunchWithoutRules(urls, std::current_exception());
  }
  const std::string app = ReplaceInvalidSequences(desktop_->GetLastActiveAppName());
  std::vector<FilterPtr> filters = repo_->GetFilters();
  std::erase_if(filters, [](const FilterPtr& filter) { return !filter->IsEnabled; });
  RuleMatcher::SortByPriority(filters);
  const std::string line_break = Env::Platform() == Platform::Linux ? "\r" : "\n";

  std::size_t opened = 0;
  for (const std::string& received : urls) {
    // Patterns see only valid UTF-8, so that every kind of pattern reads
    // a stray byte the same way.
    std::string cleaned = IsValidUtf8(received) ? received : ReplaceInvalidSequences(received);
    CleanInPlace(cleaned);
    const auto [filtered, url] = RuleMatcher::ApplyFilters(filters, std::move(cleaned), *logger_);
    if (filtered) {
      logger_->info("Filtered URL: {url} -> {filteredUrl}", fmt::arg("url", LogText(received)),
                    fmt::arg("filteredUrl", LogText(url)));
    }
    const LaunchMatch match = GetMatchAsync(url, app).get();
    if (match == default_match_) {
      logger_->warn("No match for URL: {url}", fmt::arg("url", LogText(url)));
      continue;
    }
    const Browser& browser = *match.Browser;
    logger_->info("Opening {browserName} with URL: {url} from app '{app}'",
                  fmt::arg("browserName", LogText(browser.CosmeticName)),
                  fmt::arg("url", LogText(url)), fmt::arg("app", LogText(app)));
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
        notifier_->Notify(
            "Could not open " + browser.CosmeticName,
            browser.CosmeticName + " is missing: '" + browser.Command + "' was not found.");
      } else {
        logger_->error(
            "Could not open {browserName}. Ensure its command '{browserCommand}' exists and is "
            "executable. ",
            fmt::arg("browserName", LogText(browser.CosmeticName)),
            fmt::arg("browserCommand", LogText(browser.Command)));
        notifier_->Notify("Could not open " + browser.CosmeticName,
                          "Ensure that '" + browser.Command + "' exists and is executable.");
      }
      continue;
    }
    ++opened;
    std::string body = filtered ? "Filtered URL: " : "URL: ";
    // Sized once: a very long URL is not copied again as the text grows.
    body.reserve(body.size() + url.size() + line_break.size() + 5 + app.size());
    body.append(url);
    // An unknown source application gets no line.
    if (!app.empty()) body.append(line_break).append("App: ").append(app);
    notifier_->Notify("Opening " + browser.CosmeticName, std::move(body));
  }
  return opened;
}

std::future<LaunchMatch> UrlLauncher::GetMatchAsync(std::string url, std::string app) {
  return Tasks::Start([&] {
    LaunchMatch match = GetMatchCore(url, app);
    auto published = events_->PublishAsync(LaunchMatchEvent::Created(match));
    return Tasks::ContinueWith(std::move(published),
                               [match = std::move(match)](std::future<void> done) {
                                 done.get();
                                 return match;
                               });
  });
}

LaunchMatch UrlLauncher::GetMatchCore(const std::string& url, const std::string& app) {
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
