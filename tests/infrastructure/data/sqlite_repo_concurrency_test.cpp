// Several threads writing through one repository (and two repositories on
// one file) at once: nothing is lost and no row id is handed out twice. Run
// under ThreadSanitizer with the tsan preset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using test_support::EventRecorder;
using test_support::NewBrowser;
using test_support::NewFilter;
using test_support::NewProfile;
using test_support::NewRule;
using test_support::RawDatabase;
using test_support::RepoTestBase;
using ::testing::ElementsAre;

constexpr int kThreads = 8;
constexpr int kRounds = 30;

class ConcurrencyTest : public RepoTestBase {};

TEST_F(ConcurrencyTest, ConcurrentInsertsUpdatesAndRemovalsLoseNothing) {
  Open();
  EventRecorder recorder(*events_);
  std::vector<std::vector<RulePtr>> rules(kThreads);
  std::vector<std::vector<FilterPtr>> filters(kThreads);
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::latch start(kThreads + 1);

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        auto rule = NewRule(i, name);
        if (!repo_->Add(rule)) ++failures;
        rules[t].push_back(rule);
        auto filter = NewFilter(i, name);
        repo_->Add(filter);
        filters[t].push_back(filter);
        if (i % 2 == 0) {
          rule->Priority = 1000 + i;
          repo_->Update(rule);
          filter->Template = "updated " + name;
          repo_->Update(filter);
        }
        if (i % 3 == 0 && !repo_->Remove(filter)) ++failures;
      }
    });
  }
  // Readers run alongside the writers.
  std::thread reader([&] {
    start.arrive_and_wait();
    while (writing.load()) {
      for (const auto& rule : repo_->GetRules()) {
        if (rule->Id <= 0) ++failures;
      }
      repo_->GetFilters();
      repo_->GetRuleMaxPriority();
    }
  });
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures.load(), 0) << sink_->Text();

  // Every id distinct, and each stored under the object that received it.
  std::set<std::int32_t> rule_ids;
  std::set<std::int32_t> filter_ids;
  std::map<std::int32_t, RulePtr> rule_by_id;
  std::map<std::int32_t, FilterPtr> kept_filter_by_id;
  int updates = 0;
  int removals = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      rule_ids.insert(rules[t][i]->Id);
      filter_ids.insert(filters[t][i]->Id);
      rule_by_id[rules[t][i]->Id] = rules[t][i];
      if (i % 3 != 0) kept_filter_by_id[filters[t][i]->Id] = filters[t][i];
      updates += i % 2 == 0 ? 1 : 0;
      removals += i % 3 == 0 ? 1 : 0;
    }
  }
  constexpr std::size_t kAll = kThreads * kRounds;
  EXPECT_EQ(rule_ids.size(), kAll);
  EXPECT_EQ(filter_ids.size(), kAll);
  EXPECT_EQ(rule_ids.count(0), 0u);

  const auto stored_rules = repo_->GetRules();
  ASSERT_EQ(stored_rules.size(), kAll);
  for (const auto& stored : stored_rules) {
    ASSERT_TRUE(rule_by_id.contains(stored->Id)) << stored->Id;
    const RulePtr& mine = rule_by_id.at(stored->Id);
    EXPECT_EQ(stored->Pattern, mine->Pattern);
    EXPECT_EQ(stored->Priority, mine->Priority);
  }
  const auto stored_filters = repo_->GetFilters();
  ASSERT_EQ(stored_filters.size(), kAll - removals);
  for (const auto& stored : stored_filters) {
    ASSERT_TRUE(kept_filter_by_id.contains(stored->Id)) << stored->Id;
    EXPECT_EQ(stored->Name, kept_filter_by_id.at(stored->Id)->Name);
    EXPECT_EQ(stored->Template, kept_filter_by_id.at(stored->Id)->Template);
  }

  EXPECT_EQ(recorder.Count("RuleEvent.Added"), kAll);
  EXPECT_EQ(recorder.Count("RuleEvent.Updated"), static_cast<std::size_t>(updates));
  EXPECT_EQ(recorder.Count("FilterEvent.Added"), kAll);
  EXPECT_EQ(recorder.Count("FilterEvent.Updated"), static_cast<std::size_t>(updates));
  EXPECT_EQ(recorder.Count("FilterEvent.Removed"), static_cast<std::size_t>(removals));
  // Each Added event saw the id its object ended with.
  for (const auto& entry : recorder.Entries()) {
    if (entry.type != "RuleEvent.Added") continue;
    const auto* rule = static_cast<const Rule*>(entry.object.get());
    EXPECT_EQ(entry.id_when_published, rule->Id);
  }
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();
}

TEST_F(ConcurrencyTest, ConcurrentBrowsersAndProfilesKeepTheirCascade) {
  Open();
  EventRecorder recorder(*events_);
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds / 3; ++i) {
        auto browser = NewBrowser("/opt/b" + std::to_string(t) + "-" + std::to_string(i));
        if (!repo_->Add(browser)) ++failures;
        repo_->Add(std::vector<ProfilePtr>{NewProfile(*browser, "a"), NewProfile(*browser, "b")});
        browser->CosmeticName = "renamed";
        repo_->Update(browser);
        // Every other browser goes again, taking its profiles along.
        if (i % 2 == 1 && !repo_->Remove(browser)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << sink_->Text();

  int kept = 0;
  for (int i = 0; i < kRounds / 3; ++i) kept += i % 2 == 1 ? 0 : 1;
  RawDatabase raw(DbPath());
  EXPECT_EQ(raw.Count("Browser"), kThreads * kept);
  EXPECT_EQ(raw.Count("Profile"), 2 * kThreads * kept);
  EXPECT_EQ(raw.Text(R"(SELECT COUNT(*) FROM "Browser" WHERE "CosmeticName" <> 'renamed')"), "0");
  EXPECT_EQ(raw.Text(R"(SELECT COUNT(*) FROM "Profile" WHERE "BrowserId" NOT IN )"
                     R"((SELECT "Id" FROM "Browser"))"),
            "0");
  EXPECT_EQ(recorder.Count("BrowserEvent.Added"), static_cast<std::size_t>(kThreads * kRounds / 3));
  EXPECT_EQ(recorder.Count("ProfileEvent.Added"),
            static_cast<std::size_t>(2 * kThreads * kRounds / 3));
  EXPECT_EQ(recorder.Count("ProfileEvent.Removed"), 0u);
}

TEST_F(ConcurrencyTest, TwoRepositoriesOnOneFileNeverShareARowId) {
  Open();
  auto other = NewRepo();
  InitAndWait(*other, DbPath());
  std::latch start(2);
  std::vector<RulePtr> mine;
  std::vector<RulePtr> theirs;
  auto write = [&start](SqliteRepo& repo, std::vector<RulePtr>& added, const std::string& name) {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      auto rule = NewRule(i, name + std::to_string(i));
      if (repo.Add(rule)) added.push_back(rule);
    }
  };
  std::thread first([&] { write(*repo_, mine, "first "); });
  std::thread second([&] { write(*other, theirs, "second "); });
  first.join();
  second.join();
  ASSERT_EQ(mine.size(), static_cast<std::size_t>(kRounds)) << sink_->Text();
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kRounds)) << sink_->Text();

  std::map<std::int32_t, std::string> by_id;
  for (const auto* list : {&mine, &theirs}) {
    for (const auto& rule : *list) EXPECT_TRUE(by_id.emplace(rule->Id, rule->Pattern).second);
  }
  const auto stored = repo_->GetRules();
  ASSERT_EQ(stored.size(), 2u * kRounds);
  for (const auto& rule : stored) EXPECT_EQ(by_id.at(rule->Id), rule->Pattern);
}

// Repositories opening a file that does not exist yet at the same moment,
// as routes started together on a new data folder do: every one becomes
// ready, whoever creates and migrates the file, and its first writes wait
// for the others' locks instead of failing. (Switching a new file to the
// write-ahead log used to answer "database is locked" at once to all but
// one of them now and then.)
TEST(FirstStartTest, RepositoriesOpeningANewFileTogetherAllBecomeReadyAndWrite) {
  constexpr int kRepositories = 16;
  constexpr int kFirstStarts = 20;
  auto sink = std::make_shared<test_support::CapturingSink>();
  auto logger = std::make_shared<spdlog::logger>("SqliteRepo", sink);
  for (int round = 0; round < kFirstStarts; ++round) {
    SCOPED_TRACE("first start " + std::to_string(round));
    test_support::TempFolder folder;
    const std::string path = (folder.Path() / "data" / "app.db").string();
    std::vector<std::shared_ptr<SqliteRepo>> repos;
    for (int i = 0; i < kRepositories; ++i) {
      repos.push_back(std::make_shared<SqliteRepo>(std::make_shared<EventService>(), logger));
    }
    std::vector<std::string> errors(kRepositories);
    {
      std::latch start(kRepositories);
      std::vector<std::jthread> threads;
      for (int i = 0; i < kRepositories; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          repos[i]->Init(path);
          try {
            repos[i]->Ready().get();
            // The first writes, all at once, in the first round (each
            // commit waits for the disk).
            if (round == 0 && !repos[i]->Add(NewRule(i, "r" + std::to_string(i)))) {
              errors[i] = "no rule added";
            }
          } catch (const std::exception& error) {
            errors[i] = error.what();
          }
        });
      }
    }
    for (int i = 0; i < kRepositories; ++i) EXPECT_EQ(errors[i], "") << i;
    RawDatabase raw(path);
    EXPECT_EQ(raw.Count("Rule"), round == 0 ? kRepositories : 0);
    EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
                ElementsAre("0", "1", "2", "3", "4"));
    if (HasFailure()) break;
  }
  EXPECT_EQ(sink->Count(spdlog::level::err, ""), 0u) << sink->Text();
}

}  // namespace
}  // namespace quenmarta
