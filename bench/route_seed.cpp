// Fills a database for the start-up benchmark of the route binary
// (bench/route_startup.sh) through the program's own repository: 20
// browsers, 100 profiles, 1,000 rules of every pattern kind (one in ten a
// regular expression, one in ten an application rule) and 100 enabled
// filters (the first of them when fewer are asked for). Links that start with
// "https://first.example.net/" are matched by the first rule in priority
// order (with 3 rules or more), links to example.org or example.com by the
// rule two places before the end, every other link only by the catch-all
// rule; all open the browser whose command is the stub given on the command
// line. Other sizes (to see what the rules and filters cost) are optional.
//
//   quenmarta_bench_seed <database file> <stub browser command>
//                        [rules (2 or more, default 1000)] [filters (0 to 100, default 100)]

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/event_service.h"
#include "domain/filter.h"
#include "domain/regex.h"
#include "infrastructure/data/sqlite_repo.h"
#include "sample_filters.h"

namespace quenmarta {
namespace {

constexpr int kBrowsers = 20;
constexpr int kProfilesPerBrowser = 5;
// The browser the routed link opens.
constexpr int kStubBrowser = 7;

void Seed(const std::string& database, const std::string& stub, int rules, int filters) {
  auto logger =
      std::make_shared<spdlog::logger>("seed", std::make_shared<spdlog::sinks::null_sink_mt>());
  auto events = std::make_shared<EventService>();
  auto repo = std::make_shared<SqliteRepo>(events, logger);
  repo->Init(database);
  repo->Ready().get();

  const BrowserType types[] = {BrowserType::Chrome,  BrowserType::Firefox, BrowserType::Brave,
                               BrowserType::Edge,    BrowserType::Vivaldi, BrowserType::Opera,
                               BrowserType::Chromium};
  std::vector<BrowserPtr> browsers;
  for (int i = 0; i < kBrowsers; ++i) {
    browsers.push_back(std::make_shared<Browser>(
        "Browser " + std::to_string(i), types[i % 7],
        i == kStubBrowser ? stub : "/nonexistent/browser-" + std::to_string(i)));
  }
  repo->Add(browsers);
  std::vector<ProfilePtr> profiles;
  for (const BrowserPtr& browser : browsers) {
    for (int p = 0; p < kProfilesPerBrowser; ++p) {
      const std::string name = p == 0 ? "Default" : "Profile " + std::to_string(p);
      profiles.push_back(
          std::make_shared<Profile>(name, name + " of " + browser->CosmeticName, browser->Id()));
    }
  }
  repo->Add(profiles);

  const BrowserPtr& target = browsers[kStubBrowser];
  const ProfilePtr& target_profile = profiles[kStubBrowser * kProfilesPerBrowser + 2];
  // The first rule by priority, then rules of every kind that match no link
  // the benchmark routes, then the rule that matches, and the catch-all.
  if (rules > 2 && !repo->Add(std::make_shared<Rule>(0, rules + 20, "https://first.example.net/",
                                                     PatternType::StartsWith, RuleType::Url,
                                                     target->Id(), target_profile->Id))) {
    throw std::runtime_error("a rule was not stored");
  }
  for (int i = 1; i < rules - 2; ++i) {
    const std::string host = "site" + std::to_string(i) + ".test";
    std::string pattern;
    PatternType kind = PatternType::Contains;
    RuleType type = RuleType::Url;
    // One rule in ten is a regular expression the engine has to read.
    switch (i % 10) {
      case 0:
        pattern = "https://" + host + "/";
        kind = PatternType::StartsWith;
        break;
      case 1:
        pattern = "." + host + "/index.html";
        kind = PatternType::EndsWith;
        break;
      case 2:
        pattern = host;
        kind = PatternType::Contains;
        break;
      case 3:
        pattern = "^https?://(www\\.)?site" + std::to_string(i) + "\\.test/(docs|wiki)/.*$";
        kind = PatternType::Regex;
        break;
      case 4:
        pattern = "*://*." + host + "/*";
        kind = PatternType::Glob;
        break;
      case 5:
        pattern = "Application" + std::to_string(i);
        kind = PatternType::StartsWith;
        type = RuleType::App;
        break;
      case 6:
        pattern = "http://" + host;
        kind = PatternType::StartsWith;
        break;
      case 7:
        pattern = "*" + host + "/docs/*";
        kind = PatternType::Glob;
        break;
      case 8:
        pattern = host + "/feed.xml";
        kind = PatternType::EndsWith;
        break;
      default:
        pattern = "?ref=" + host;
        kind = PatternType::Contains;
        break;
    }
    const BrowserPtr& browser = browsers[static_cast<std::size_t>(i % kBrowsers)];
    const ProfilePtr& profile = profiles[static_cast<std::size_t>(i % (kBrowsers * 5))];
    if (!repo->Add(std::make_shared<Rule>(0, rules + 10 - i, pattern, kind, type, browser->Id(),
                                          profile->Id))) {
      throw std::runtime_error("a rule was not stored");
    }
  }
  repo->Add(std::make_shared<Rule>(0, 3, "^https?://([a-z]+\\.)*example\\.(org|com)/",
                                   PatternType::Regex, RuleType::Url, target->Id(),
                                   target_profile->Id));
  repo->Add(Rule::CatchAll(target->Id()));
  const std::vector<FilterPtr> all_filters = MakeSampleFilters();
  for (int i = 0; i < filters; ++i) repo->Add(all_filters[static_cast<std::size_t>(i)]);

  if (repo->GetRules().size() != static_cast<std::size_t>(rules) ||
      repo->GetFilters().size() != static_cast<std::size_t>(filters) ||
      repo->GetBrowsers().size() != kBrowsers) {
    throw std::logic_error("the database does not hold what was stored");
  }
}

}  // namespace
}  // namespace quenmarta

int main(int argc, char** argv) {
  const int rules = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int filters = argc > 4 ? std::atoi(argv[4]) : 100;
  if (argc < 3 || argc > 5 || rules < 2 || filters < 0 || filters > 100) {
    std::fprintf(stderr,
                 "usage: %s <database file> <stub browser command> [rules (2 or more)] "
                 "[filters (0 to 100)]\n",
                 argv[0]);
    return 2;
  }
  try {
    quenmarta::Seed(argv[1], argv[2], rules, filters);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quenmarta_bench_seed: %s\n", error.what());
    return 1;
  }
  return 0;
}
