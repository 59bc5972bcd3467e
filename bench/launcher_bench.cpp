// Cost of choosing where one link opens: the launcher's match over a real
// database file holding 1,000 rules, 100 profiles and 20 browsers, and the
// rewrite by 100 filters read from the same file. The matching rule sits near
// the end of the priority order, so a link walks almost every rule.
//
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// for medians.

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/event_service.h"
#include "application/url_launcher.h"
#include "domain/filter.h"
#include "domain/regex.h"
#include "infrastructure/data/sqlite_repo.h"
#include "sample_filters.h"

namespace quenmarta {
namespace {

constexpr int kBrowsers = 20;
constexpr int kProfilesPerBrowser = 5;
constexpr int kRules = 1000;

// Links of the kinds people click; every one is matched by the same rule,
// two places before the end of the priority order.
const std::vector<std::string>& Urls() {
  static const std::vector<std::string> urls = {
      "https://www.example.org/docs/page?utm_source=news&id=42",
      "https://example.com/a/b/c",
      "https://blog.example.org/2024/05/post.html",
      "http://example.org/",
      "https://shop.example.com/cart?item=1&fbclid=abc",
      "https://example.org/search?q=link+router",
      "https://docs.example.org/api/v2/index.html#section",
      "https://news.example.com/today",
  };
  return urls;
}

constexpr std::string_view kMatchPattern = "^https?://([a-z]+\\.)*example\\.(org|com)/";

// A database file in a temporary folder with the browsers, profiles, rules
// and filters stored, and a launcher over it.
class Fixture {
 public:
  Fixture() {
    std::string name = (std::filesystem::temp_directory_path() / "quenmarta-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = name;

    auto logger =
        std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    events_ = std::make_shared<EventService>();
    repo_ = std::make_shared<SqliteRepo>(events_, logger);
    repo_->Init((folder_ / "bench.db").string());
    repo_->Ready().get();

    const BrowserType types[] = {BrowserType::Chrome,  BrowserType::Firefox, BrowserType::Brave,
                                 BrowserType::Edge,    BrowserType::Vivaldi, BrowserType::Opera,
                                 BrowserType::Chromium};
    std::vector<BrowserPtr> browsers;
    for (int i = 0; i < kBrowsers; ++i) {
      browsers.push_back(std::make_shared<Browser>("Browser " + std::to_string(i), types[i % 7],
                                                   "/usr/bin/browser-" + std::to_string(i)));
    }
    repo_->Add(browsers);
    std::vector<ProfilePtr> profiles;
    for (const BrowserPtr& browser : browsers) {
      for (int p = 0; p < kProfilesPerBrowser; ++p) {
        const std::string profile = p == 0 ? "Default" : "Profile " + std::to_string(p);
        profiles.push_back(std::make_shared<Profile>(
            profile, profile + " of " + browser->CosmeticName, browser->Id()));
      }
    }
    repo_->Add(profiles);

    // 998 rules that match none of the links, of every kind and both
    // types; then the one that matches; then the catch-all.
    for (int i = 0; i < kRules - 2; ++i) {
      const std::string host = "site" + std::to_string(i) + ".test";
      std::string pattern;
      PatternType kind = PatternType::Contains;
      RuleType type = RuleType::Url;
      switch (i % 6) {
        case 0:
          pattern = "https://" + host + "/", kind = PatternType::StartsWith;
          break;
        case 1:
          pattern = "." + host + "/index.html", kind = PatternType::EndsWith;
          break;
        case 2:
          pattern = host, kind = PatternType::Contains;
          break;
        case 3:
          pattern = "^https?://(www\\.)?site" + std::to_string(i) + "\\.test/(docs|wiki)/.*$";
          kind = PatternType::Regex;
          break;
        case 4:
          pattern = "*://*." + host + "/*", kind = PatternType::Glob;
          break;
        default:
          pattern = "^Application" + std::to_string(i) + "$";
          kind = PatternType::Regex;
          type = RuleType::App;
          break;
      }
      const BrowserPtr& browser = browsers[static_cast<std::size_t>(i % kBrowsers)];
      const ProfilePtr& profile = profiles[static_cast<std::size_t>(i % (kBrowsers * 5))];
      AddRule(std::make_shared<Rule>(0, kRules + 10 - i, pattern, kind, type, browser->Id(),
                                     profile->Id));
    }
    expected_browser_ = browsers[17];
    expected_profile_ = profiles[17 * kProfilesPerBrowser + 2];
    matching_rule_ =
        std::make_shared<Rule>(0, 3, std::string(kMatchPattern), PatternType::Regex, RuleType::Url,
                               expected_browser_->Id(), expected_profile_->Id);
    AddRule(matching_rule_);
    AddRule(Rule::CatchAll(browsers[0]->Id()));

    for (const FilterPtr& filter : MakeSampleFilters()) repo_->Add(filter);
    filters_ = repo_->GetFilters();

    if (repo_->GetRules().size() != kRules || repo_->GetBrowsers().size() != kBrowsers ||
        repo_->GetProfiles().size() != kBrowsers * kProfilesPerBrowser ||
        filters_.size() != kSampleFilters) {
      throw std::logic_error("the database does not hold what was stored");
    }

    launcher_ = std::make_shared<UrlLauncher>(repo_, nullptr, nullptr, nullptr, events_, logger);
  }

  ~Fixture() {
    launcher_.reset();
    repo_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Whether `match` is the one every link must get.
  bool IsExpected(const LaunchMatch& match) const {
    return match.Rule != nullptr && match.Rule->Id == matching_rule_->Id &&
           match.Browser != nullptr && match.Browser->Id() == expected_browser_->Id() &&
           match.Profile != nullptr && match.Profile->Id == expected_profile_->Id;
  }

  UrlLauncher& launcher() { return *launcher_; }
  IRepo& repo() { return *repo_; }
  const std::vector<FilterPtr>& filters() const { return filters_; }

 private:
  void AddRule(RulePtr rule) {
    if (!repo_->Add(std::move(rule))) throw std::runtime_error("a rule was not stored");
  }

  std::filesystem::path folder_;
  std::shared_ptr<EventService> events_;
  std::shared_ptr<SqliteRepo> repo_;
  std::shared_ptr<UrlLauncher> launcher_;
  std::vector<FilterPtr> filters_;
  BrowserPtr expected_browser_;
  ProfilePtr expected_profile_;
  RulePtr matching_rule_;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// GetMatchCore alone: rules, browsers and profiles read from the file,
// rules sorted and tested.
void BM_MatchCoreFromDatabase(benchmark::State& state) {
  Fixture& fixture = Shared();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& url = Urls()[i++ % Urls().size()];
    LaunchMatch match = fixture.launcher().GetMatchCore(url, "Terminal");
    if (!fixture.IsExpected(match)) {
      state.SkipWithError("a link did not get the expected match");
      break;
    }
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_MatchCoreFromDatabase)->Unit(benchmark::kMicrosecond);

// The part of the match that is the database's: the three reads.
void BM_ReadRulesBrowsersProfiles(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    auto rules = fixture.repo().GetRules();
    auto browsers = fixture.repo().GetBrowsers();
    auto profiles = fixture.repo().GetProfiles();
    benchmark::DoNotOptimize(rules);
    benchmark::DoNotOptimize(browsers);
    benchmark::DoNotOptimize(profiles);
  }
}
BENCHMARK(BM_ReadRulesBrowsersProfiles)->Unit(benchmark::kMicrosecond);

// Filter::ApplyList alone, over the 100 filters read from the file.
void BM_ApplyHundredFilters(benchmark::State& state) {
  Fixture& fixture = Shared();
  std::size_t i = 0;
  for (auto _ : state) {
    FilterResult result = Filter::ApplyList(fixture.filters(), Urls()[i++ % Urls().size()]);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ApplyHundredFilters)->Unit(benchmark::kMicrosecond);

// What the launcher pays per link of a call: the rewrite, then the match.
// The target is under 1 ms.
void BM_FilterThenMatchPerUrl(benchmark::State& state) {
  Fixture& fixture = Shared();
  std::size_t i = 0;
  for (auto _ : state) {
    const FilterResult filtered = Filter::ApplyList(fixture.filters(), Urls()[i++ % Urls().size()]);
    LaunchMatch match = fixture.launcher().GetMatchCore(filtered.result, "Terminal");
    if (!fixture.IsExpected(match)) {
      state.SkipWithError("a link did not get the expected match");
      break;
    }
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_FilterThenMatchPerUrl)->Unit(benchmark::kMicrosecond);

// A call with one link: the filters are read from the file too.
void BM_OneLinkCallFromDatabase(benchmark::State& state) {
  Fixture& fixture = Shared();
  std::size_t i = 0;
  for (auto _ : state) {
    std::vector<FilterPtr> filters = fixture.repo().GetFilters();
    std::erase_if(filters, [](const FilterPtr& filter) { return !filter->IsEnabled; });
    const FilterResult filtered = Filter::ApplyList(filters, Urls()[i++ % Urls().size()]);
    LaunchMatch match = fixture.launcher().GetMatchCore(filtered.result, "Terminal");
    if (!fixture.IsExpected(match)) {
      state.SkipWithError("a link did not get the expected match");
      break;
    }
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_OneLinkCallFromDatabase)->Unit(benchmark::kMicrosecond);

// What a fresh process pays once on top: compiling every rule's pattern
// (the benchmarks above find them compiled in the cache).
void BM_CompileRulePatternsOnce(benchmark::State& state) {
  Fixture& fixture = Shared();
  const std::vector<RulePtr> rules = fixture.repo().GetRules();
  for (auto _ : state) {
    for (const RulePtr& rule : rules) {
      Regex regex(PatternType::ToRegex(rule->PatternType, rule->Pattern));
      benchmark::DoNotOptimize(regex);
    }
  }
  state.counters["patterns"] = static_cast<double>(rules.size());
}
BENCHMARK(BM_CompileRulePatternsOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmarta

BENCHMARK_MAIN();
