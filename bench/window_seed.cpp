// Fills a database for the window benchmarks (bench/window_startup.sh)
// through the program's own repository: a returning user's data, so that
// the window's start-up synchronisation finds nothing to change. Five apps
// the user added (custom browsers, which the synchronisation keeps), the
// given number of rules of every pattern kind over them, the catch-all
// rule, ten enabled filters, and the default-browser question already
// asked.
//
//   quenmarta_bench_window_seed <database file> <stub browser command> [rules (default 1000)]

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
#include "application/settings.h"
#include "infrastructure/data/sqlite_repo.h"
#include "sample_filters.h"

namespace quenmarta {
namespace {

constexpr int kApps = 5;
constexpr int kFilters = 10;

void Seed(const std::string& database, const std::string& stub, int rules) {
  auto logger =
      std::make_shared<spdlog::logger>("seed", std::make_shared<spdlog::sinks::null_sink_mt>());
  auto events = std::make_shared<EventService>();
  auto repo = std::make_shared<SqliteRepo>(events, logger);
  repo->Init(database);
  repo->Ready().get();

  std::vector<BrowserPtr> apps;
  for (int i = 0; i < kApps; ++i) {
    apps.push_back(std::make_shared<Browser>("App " + std::to_string(i), BrowserType::Custom,
                                             i == 0 ? stub : stub + " --app-" + std::to_string(i)));
  }
  repo->Add(apps);

  const PatternType kinds[] = {PatternType::StartsWith, PatternType::EndsWith,
                               PatternType::Contains, PatternType::Regex, PatternType::Glob};
  for (int i = 0; i < rules - 1; ++i) {
    const std::string host = "site" + std::to_string(i) + ".test";
    const PatternType& kind = kinds[i % 5];
    std::string pattern = host;
    if (kind == PatternType::StartsWith) pattern = "https://" + host + "/";
    if (kind == PatternType::EndsWith) pattern = "." + host + "/index.html";
    if (kind == PatternType::Regex) pattern = "^https?://(www\\.)?" + host + "/(docs|wiki)/.*$";
    if (kind == PatternType::Glob) pattern = "*://*." + host + "/*";
    const BrowserPtr& app = apps[static_cast<std::size_t>(i % kApps)];
    if (!repo->Add(std::make_shared<Rule>(0, rules + 10 - i, pattern, kind, RuleType::Url,
                                          app->Id(), std::nullopt))) {
      throw std::runtime_error("a rule was not stored");
    }
  }
  repo->Add(Rule::CatchAll(apps[0]->Id()));
  const std::vector<FilterPtr> filters = MakeSampleFilters();
  for (int i = 0; i < kFilters; ++i) repo->Add(filters[static_cast<std::size_t>(i)]);

  settings::LastAskedToBeDefaultBrowser asked(
      std::make_shared<SystemTime>(), std::string(settings::LastAskedToBeDefaultBrowser::kKey),
      settings::LastAskedToBeDefaultBrowser::kDefault, repo, events);
  asked.Set(SystemTime().UtcNow());

  if (repo->GetRules().size() != static_cast<std::size_t>(rules)) {
    throw std::logic_error("the database does not hold what was stored");
  }
}

}  // namespace
}  // namespace quenmarta

int main(int argc, char** argv) {
  const int rules = argc > 3 ? std::atoi(argv[3]) : 1000;
  if (argc < 3 || argc > 4 || rules < 1) {
    std::fprintf(stderr, "usage: %s <database file> <stub browser command> [rules]\n", argv[0]);
    return 2;
  }
  try {
    quenmarta::Seed(argv[1], argv[2], rules);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
