#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/filter.h"
#include "domain/launch_match.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Whether `pattern` is empty or only white space (Unicode spaces too). A
// rule with such a pattern matches no link.
bool IsBlankPattern(std::string_view pattern);

// Tests rules against one link: the URL, or for application rules the name
// of the application the link came from. Bytes that are not UTF-8 are
// tested as U+FFFD. A rule whose pattern the engine rejects, or cannot
// finish matching, counts as not matching; it is logged at Error level once
// per process, with its id and the engine's message. Valid text is not
// copied: the caller keeps `url` and `app` alive while it uses the tester.
class RuleTester {
 public:
  // Hands out the application's name, which must stay valid while the
  // tester is used; asked at most once, when the first application rule is
  // tested.
  using AppSource = std::function<std::string_view()>;

  RuleTester(std::string_view url, std::string_view app, spdlog::logger& logger);
  RuleTester(std::string_view url, AppSource app, spdlog::logger& logger);
  RuleTester(const RuleTester&) = delete;
  RuleTester& operator=(const RuleTester&) = delete;

  bool Passes(const Rule& rule) const;

 private:
  const PatternInput& App() const;

  // Repaired copies, made only for text that is not valid UTF-8; valid text
  // is read where the caller keeps it (a URL may be tens of MiB).
  std::string url_text_;
  PatternInput url_;
  // Filled on first use when the name comes from a source.
  mutable AppSource app_source_;
  mutable std::string app_text_;
  mutable PatternInput app_;
  spdlog::logger& logger_;
};

// Choosing the rule, browser and profile for a link, and the filters'
// rewrite: plain functions over records already read, no storage, no
// threads.
struct RuleMatcher {
  // The rules by priority, highest first; rules of equal priority keep
  // their order.
  static void SortByPriority(std::vector<RulePtr>& rules);
  // The same for filters.
  static void SortByPriority(std::vector<FilterPtr>& filters);

  // The first rule of `rules`, taken in the order given, that passes.
  static RulePtr FirstPassing(const std::vector<RulePtr>& rules, const RuleTester& tester);

  // The browser and profile for the rule that matched: the rule's browser,
  // else the first browser; the rule's profile when it belongs to that
  // browser, else the profile that browser opens when started without one
  // (its default), else its first profile or none; a warning says so when
  // the rule named a profile.
  // Nothing when there are no browsers at all.
  static std::optional<LaunchMatch> Complete(RulePtr rule, const std::vector<BrowserPtr>& browsers,
                                             const std::vector<ProfilePtr>& profiles,
                                             spdlog::logger& logger);

  // The match for `url` and `app` over the stored rules (in stored order),
  // browsers and profiles; nothing when no rule matches or there is no
  // browser.
  static std::optional<LaunchMatch> Match(std::vector<RulePtr> rules,
                                          const std::vector<BrowserPtr>& browsers,
                                          const std::vector<ProfilePtr>& profiles,
                                          std::string_view url, std::string_view app,
                                          spdlog::logger& logger);

  // Tries `filters` in the order given, each on `url` as passed in; the
  // first that changes it wins. A filter whose pattern or template cannot
  // be used changes nothing and is logged like a rule's. An unchanged `url`
  // is handed back as it came, not copied.
  static FilterResult ApplyFilters(const std::vector<FilterPtr>& filters, std::string url,
                                   spdlog::logger& logger);
};

}  // namespace quenmarta
