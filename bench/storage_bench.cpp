// Costs of the SQLite repository on a real file:
// - GetRules with 1,000 stored rules (one call per repetition);
// - 1,000 Add(Rule) calls one after the other into a new database, with and
//   without a subscriber of RuleEvent::Added on the bus (items_per_second is
//   the rate of adds, in wall time: each add is a commit that waits for the
//   disk);
// - opening an existing database whose migrations are both recorded, from
//   the repository's construction until Ready.
//
// Medians come from the repetitions: the benchmarks that time single calls
// run one iteration per repetition and report the aggregates only. The files
// go to a new folder under $QUENMARTA_BENCH_DIR, else the system's temporary
// folder.

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "application/event_service.h"
#include "application/tasks.h"
#include "domain/rule.h"
#include "infrastructure/data/sqlite_repo.h"

namespace quenmarta {
namespace {

constexpr int kRules = 1000;

std::filesystem::path NewFolder() {
  const char* parent = std::getenv("QUENMARTA_BENCH_DIR");
  std::string pattern =
      ((parent != nullptr && *parent != '\0') ? std::filesystem::path(parent)
                                              : std::filesystem::temp_directory_path()) /
      "quenmarta-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

// A folder removed with its contents at the end.
class Folder {
 public:
  Folder() : path_(NewFolder()) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Database() const { return (path_ / "app.db").string(); }

 private:
  std::filesystem::path path_;
};

std::shared_ptr<spdlog::logger> QuietLogger() {
  return std::make_shared<spdlog::logger>("SqliteRepo",
                                          std::make_shared<spdlog::sinks::null_sink_mt>());
}

std::shared_ptr<SqliteRepo> OpenRepo(const std::string& path,
                                     std::shared_ptr<IEventService> events) {
  auto repo = std::make_shared<SqliteRepo>(std::move(events), QuietLogger());
  repo->Init(path);
  repo->Ready().get();
  return repo;
}

RulePtr NumberedRule(int i, const std::optional<std::string>& browser_id) {
  return std::make_shared<Rule>(
      0, i, "^https?://([a-z]+\\.)*site" + std::to_string(i) + "\\.org/", PatternType::Regex,
      i % 7 == 0 ? RuleType::App : RuleType::Url, browser_id,
      browser_id ? std::optional<std::string>(*browser_id + "-Default") : std::nullopt);
}

// A database with `rules` rules for one browser, made once per process.
const Folder& StoredRules() {
  static const Folder folder;
  static const bool filled = [] {
    auto repo = OpenRepo(folder.Database(), std::make_shared<EventService>());
    auto browser = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
    if (!repo->Add(browser)) throw std::runtime_error("cannot store the browser");
    for (int i = 0; i < kRules; ++i) {
      if (!repo->Add(NumberedRule(i, browser->Id()))) {
        throw std::runtime_error("cannot store a rule");
      }
    }
    return true;
  }();
  (void)filled;
  return folder;
}

void BM_GetRules1000(benchmark::State& state) {
  auto repo = OpenRepo(StoredRules().Database(), std::make_shared<EventService>());
  for (auto _ : state) {
    auto rules = repo->GetRules();
    if (rules.size() != static_cast<std::size_t>(kRules)) state.SkipWithError("wrong rule count");
    benchmark::DoNotOptimize(rules);
  }
}
BENCHMARK(BM_GetRules1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);

// state.range(0): 1 with a subscriber of RuleEvent::Added on the bus.
void BM_Add1000RulesInSequence(benchmark::State& state) {
  const bool subscribed = state.range(0) == 1;
  std::atomic<std::int64_t> seen{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<Folder>();
    auto events = std::make_shared<EventService>();
    Subscriber subscription;
    if (subscribed) {
      subscription = events->Subscribe<RuleEvent::Added>([&seen](const RuleEvent::Added& added) {
        seen += added.Rule->Id > 0 ? 1 : 0;
        return Tasks::Completed();
      });
    }
    auto repo = OpenRepo(folder->Database(), events);
    std::vector<RulePtr> rules;
    for (int i = 0; i < kRules; ++i) rules.push_back(NumberedRule(i, std::nullopt));
    state.ResumeTiming();

    for (auto& rule : rules) {
      if (!repo->Add(rule)) state.SkipWithError("an add failed");
    }

    state.PauseTiming();
    repo.reset();
    folder.reset();
    state.ResumeTiming();
  }
  if (subscribed && seen.load() != state.iterations() * kRules) {
    state.SkipWithError("the subscriber missed events");
  }
  state.SetItemsProcessed(state.iterations() * kRules);
}
BENCHMARK(BM_Add1000RulesInSequence)
    ->ArgName("subscriber")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// An existing file with both migrations recorded, opened by a new repository
// until Ready, as a process does at start.
void BM_OpenExistingUntilReady(benchmark::State& state) {
  const std::string path = StoredRules().Database();
  for (auto _ : state) {
    auto repo = std::make_shared<SqliteRepo>(std::make_shared<EventService>(), QuietLogger());
    repo->Init(path);
    repo->Ready().get();
    state.PauseTiming();
    repo.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenExistingUntilReady)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quenmarta

BENCHMARK_MAIN();
