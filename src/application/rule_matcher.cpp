#include "application/rule_matcher.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "application/log_text.h"
#include "domain/utf8.h"

namespace quenmarta {

namespace {

// Logs a row whose pattern cannot be used, the first time this process
// meets it (the same row with the same pattern and error).
void ReportUnusable(spdlog::logger& logger, std::string_view table, std::int32_t id,
                    const std::string& pattern, const std::exception& error) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::string key(table);
  key += '\n';
  key += std::to_string(id);
  key += '\n';
  key += pattern;
  key += '\n';
  key += error.what();
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(std::move(key)).second) return;
  }
  if (table == "Rule") {
    logger.error("Rule {ruleId} counts as not matching: {error}", fmt::arg("ruleId", id),
                 fmt::arg("error", LogText(error.what())));
  } else {
    logger.error("Filter {filterId} changes nothing: {error}", fmt::arg("filterId", id),
                 fmt::arg("error", LogText(error.what())));
  }
}

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool IsBlankPattern(std::string_view pattern) {
  // Every rule is asked on every route: a pattern is settled by its first
  // ASCII character that is not white space, without decoding the rest.
  for (const char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) break;
    if (!IsWhiteSpace(byte)) return false;
  }
  bool blank = true;
  ForEachCodePoint(pattern, [&](char32_t code_point, bool valid) {
    if (!valid || !IsWhiteSpace(code_point)) blank = false;
  });
  return blank;
}

RuleTester::RuleTester(std::string_view url, std::string_view app, spdlog::logger& logger)
    : RuleTester(url, AppSource([app] { return app; }), logger) {}

RuleTester::RuleTester(std::string_view url, AppSource app, spdlog::logger& logger)
    : url_text_(IsValidUtf8(url) ? std::string() : ReplaceInvalidSequences(url)),
      url_(PatternInput::Of(url_text_.empty() ? url : std::string_view(url_text_))),
      app_source_(std::move(app)),
      logger_(logger) {}

const PatternInput& RuleTester::App() const {
  if (app_source_) {
    const std::string_view app = std::exchange(app_source_, nullptr)();
    if (!IsValidUtf8(app)) app_text_ = ReplaceInvalidSequences(app);
    app_ = PatternInput::Of(app_text_.empty() ? app : std::string_view(app_text_));
  }
  return app_;
}

bool RuleTester::Passes(const Rule& rule) const {
  // An empty pattern would take every link: it matches none.
  if (IsBlankPattern(rule.Pattern)) return false;
  // Any number other than App's tests the URL.
  const PatternInput& input = rule.Type == RuleType::App ? App() : url_;
  try {
    return PatternType::IsMatch(rule.PatternType, rule.Pattern, input);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    ReportUnusable(logger_, "Rule", rule.Id, rule.Pattern, error);
    return false;
  }
}

void RuleMatcher::SortByPriority(std::vector<RulePtr>& rules) {
  std::stable_sort(rules.begin(), rules.end(),
                   [](const RulePtr& a, const RulePtr& b) { return a->Priority > b->Priority; });
}

void RuleMatcher::SortByPriority(std::vector<FilterPtr>& filters) {
  std::stable_sort(filters.begin(), filters.end(), [](const FilterPtr& a, const FilterPtr& b) {
    return a->Priority > b->Priority;
  });
}

RulePtr RuleMatcher::FirstPassing(const std::vector<RulePtr>& rules, const RuleTester& tester) {
  for (const RulePtr& rule : rules) {
    if (tester.Passes(*rule)) return rule;
  }
  return nullptr;
}

std::optional<LaunchMatch> RuleMatcher::Complete(RulePtr rule,
                                                 const std::vector<BrowserPtr>& browsers,
                                                 const std::vector<ProfilePtr>& profiles,
                                                 spdlog::logger& logger) {
  if (browsers.empty()) return std::nullopt;
  const std::string browser_id = rule->BrowserId.value_or("");
  auto browser = std::find_if(browsers.begin(), browsers.end(),
                              [&](const BrowserPtr& b) { return b->Id() == browser_id; });
  if (browser == browsers.end()) browser = browsers.begin();
  const std::string& chosen_browser = (*browser)->Id();

  // Only a profile of the chosen browser will do: another browser's profile
  // would make it start with a profile it does not have.
  const std::string profile_id = rule->ProfileId.value_or("");
  const auto of_browser = [&](const ProfilePtr& p) { return p->BrowserId == chosen_browser; };
  auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const ProfilePtr& p) {
    return p->Id == profile_id && of_browser(p);
  });
  ProfilePtr chosen;
  if (profile != profiles.end()) {
    chosen = *profile;
  } else {
    // The profile the browser itself opens when started without one, else
    // its first.
    for (const ProfilePtr& candidate : profiles) {
      if (!of_browser(candidate)) continue;
      if (!chosen) chosen = candidate;
      if (candidate->IsDefault) {
        chosen = candidate;
        break;
      }
    }
    // A rule that names no profile takes the browser's own as a matter of
    // course; only a named profile that is missing is worth a warning.
    if (!profile_id.empty()) {
      logger.warn(
          "Profile '{expectedId}' not found, falling back to {fallbackId}",
          fmt::arg("expectedId", LogText(profile_id)),
          fmt::arg("fallbackId", LogText(chosen ? chosen->Name : std::string("no profile"))));
    }
  }
  return LaunchMatch{std::move(rule), *browser, std::move(chosen)};
}

std::optional<LaunchMatch> RuleMatcher::Match(std::vector<RulePtr> rules,
                                              const std::vector<BrowserPtr>& browsers,
                                              const std::vector<ProfilePtr>& profiles,
                                              std::string_view url, std::string_view app,
                                              spdlog::logger& logger) {
  if (url.empty()) return std::nullopt;
  SortByPriority(rules);
  const RuleTester tester(url, app, logger);
  RulePtr rule = FirstPassing(rules, tester);
  if (!rule) return std::nullopt;
  return Complete(std::move(rule), browsers, profiles, logger);
}

FilterResult RuleMatcher::ApplyFilters(const std::vector<FilterPtr>& filters, std::string url,
                                       spdlog::logger& logger) {
  for (const FilterPtr& filter : filters) {
    try {
      FilterResult result = filter->TryApply(url);
      if (result.changed) return result;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      ReportUnusable(logger, "Filter", filter->Id, filter->Pattern, error);
    }
  }
  return {false, std::move(url)};
}

}  // namespace quenmarta
