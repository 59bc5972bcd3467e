// The rules tab's load: 10,000 rules over 20 browsers with 100 profiles,
// from LoadAsync until the list is replaced on the main thread (target:
// under 150 ms). And the reloads that one synchronisation changing 20
// profiles causes (target: one).
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>

#include "application/event_service.h"
#include "application/tasks.h"
#include "infrastructure/data/sqlite_repo.h"
#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/rule_view_model.h"

namespace {

using namespace quenmarta;

template <typename F>
auto OffMain(F&& work) {
  auto future = Tasks::Run(std::forward<F>(work));
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return future.get();
}

// A database of 20 browsers, 100 profiles and 10,000 rules plus the
// catch-all, in a temporary folder.
struct Store {
  std::filesystem::path folder;
  std::shared_ptr<EventService> events = std::make_shared<EventService>();
  std::shared_ptr<SqliteRepo> repo;
  std::vector<ProfilePtr> profiles;

  Store() {
    std::string name = (std::filesystem::temp_directory_path() / "quenmarta-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    repo = std::make_shared<SqliteRepo>(
        events, std::make_shared<spdlog::logger>("SqliteRepo",
                                                 std::make_shared<spdlog::sinks::null_sink_mt>()));
    OffMain([this] {
      repo->Init((folder / "app.db").string());
      repo->Ready().get();
      std::vector<BrowserPtr> browsers;
      for (int i = 0; i < 20; ++i) {
        browsers.push_back(std::make_shared<Browser>("Browser " + std::to_string(i),
                                                     BrowserType::Firefox,
                                                     "/opt/browser" + std::to_string(i)));
      }
      repo->Add(browsers);
      for (int i = 0; i < 100; ++i) {
        profiles.push_back(std::make_shared<Profile>(
            fmt::format("p{}", i), "Profile", browsers[static_cast<std::size_t>(i % 20)]->Id()));
      }
      repo->Add(profiles);
      // One rule through the repository; the others copy its row in one
      // transaction (10,000 single adds take minutes).
      auto first = std::make_shared<Rule>(0, 10'000, "*.site0.example", PatternType::Glob,
                                          RuleType::Url, browsers[0]->Id(), profiles[0]->Id);
      repo->Add(first);
      {
        SQLite::Database db((folder / "app.db").string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO Rule (Priority, Pattern, PatternType, Type, BrowserId, "
            "ProfileId) SELECT ?, ?, PatternType, Type, ?, ? FROM Rule WHERE Id = ?");
        for (int i = 1; i < 10'000; ++i) {
          insert.bind(1, 10'000 - i);
          insert.bind(2, "*.site" + std::to_string(i) + ".example");
          insert.bind(3, browsers[static_cast<std::size_t>(i % 20)]->Id());
          insert.bind(4, profiles[static_cast<std::size_t>(i % 100)]->Id);
          insert.bind(5, first->Id);
          insert.exec();
          insert.reset();
        }
        transaction.commit();
      }
      repo->Add(Rule::CatchAll(browsers[0]->Id()));
    });
  }
  ~Store() {
    repo.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Store& SharedStore() {
  static Store store;
  return store;
}

void WaitForLoads(const ui::RuleViewModel& rules, int count) {
  while (rules.LoadCount() < count) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

void BM_RuleViewModelLoad(benchmark::State& state) {
  Store& store = SharedStore();
  ui::RuleViewModel rules(store.repo, store.events);
  rules.Init();
  WaitForLoads(rules, 1);
  for (auto _ : state) {
    const int before = rules.LoadCount();
    rules.LoadAsync();
    WaitForLoads(rules, before + 1);
    // The replaced wrappers are deleted outside the measured time.
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["rules"] = static_cast<double>(rules.Items()->Count());
}
BENCHMARK(BM_RuleViewModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RulesReloadsAfterASyncOfTwentyProfiles(benchmark::State& state) {
  Store& store = SharedStore();
  ui::RuleViewModel rules(store.repo, store.events);
  rules.Init();
  WaitForLoads(rules, 1);
  double reloads = 0;
  double syncs = 0;
  for (auto _ : state) {
    const int before = rules.LoadCount();
    OffMain([&] {
      std::vector<ProfilePtr> changed;
      for (std::size_t i = 0; i < store.profiles.size(); i += 5) {
        store.profiles[i]->CosmeticName += "!";
        changed.push_back(store.profiles[i]);
      }
      store.repo->Update(changed);
    });
    WaitForLoads(rules, before + 1);
    // Time for any further reload to show.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) QCoreApplication::processEvents();
    reloads += rules.LoadCount() - before;
    ++syncs;
  }
  state.counters["reloads_per_sync"] = reloads / syncs;
}
BENCHMARK(BM_RulesReloadsAfterASyncOfTwentyProfiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto dispatcher = quenmarta::ui::QtMainDispatcher::Install();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
