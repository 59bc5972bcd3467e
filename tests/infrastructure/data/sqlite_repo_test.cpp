/*
 * Checks SqliteRepo against a real SQLite file through three views at once: the objects it
 * returns, the events it publishes, and the rows that a second connection reads directly.
 * RepoTestBase supplies the event bus, the logger, the log sink, a temporary folder and the Open
 * and InitAndWait helpers. EventRecorder keeps each published event in order, with the object's id
 * at the moment of publishing. A failure is expected in one of three forms: a thrown
 * SQLite::Exception, a thrown InvalidOperationError, or a false result with error lines counted in
 * the sink. Parameterised suites repeat one body over rules and filters, stored type texts,
 * uninitialised operations and byte-exact texts.
 */
#include "infrastructure/data/sqlite_repo.h"

#include <SQLiteCpp/Exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "domain/errors.h"
#include "domain/hash.h"
#include "infrastructure/data/child_process.h"
#include "infrastructure/data/entities.h"
#include "infrastructure/data/sqlite_connection.h"
#include "infrastructure/data/storage_test_support.h"
#include "infrastructure/uuid.h"

namespace quenmarta {
namespace {

using test_support::CompletesWithin;
using test_support::EventRecorder;
using test_support::NewBrowser;
using test_support::NewFilter;
using test_support::NewProfile;
using test_support::NewRule;
using test_support::RawDatabase;
using test_support::RepoTestBase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs `operation` and expects it to fail with an SQLite error whose message
// contains `text`.
template <typename Operation>
void ExpectSqliteError(Operation operation, const std::string& text) {
  // ADD_FAILURE is reached only when the operation returns normally. Only SQLite::Exception is
  // caught, so an exception of any other type leaves this helper and gtest reports it as a failure
  // of the test.
  try {
    operation();
    ADD_FAILURE() << "no error; expected one containing \"" << text << "\"";
  } catch (const SQLite::Exception& error) {
    // A substring match is used because SQLite adds the table and column to its message, as in
    // "UNIQUE constraint failed: Browser.Id".
    EXPECT_THAT(error.what(), HasSubstr(text));
  }
}

// Each test starts with an opened, initialised repo, and the recorder is attached only after that.
// The Ready event that Open publishes is therefore never among the recorded entries.
class SqliteRepoTest : public RepoTestBase {
 protected:
  void SetUp() override {
    Open();
    recorder_ = std::make_unique<EventRecorder>(*events_);
  }

  // The second connection opens on first use only, so tests that never inspect raw rows never open
  // it. It reads the same file and so sees what the repo has committed.
  RawDatabase& Raw() {
    if (!raw_) raw_ = std::make_unique<RawDatabase>(DbPath());
    return *raw_;
  }

  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros may only appear in functions
  // that return void.
  BrowserPtr AddBrowser(const std::string& command, const std::string& name = "Browser") {
    auto browser = NewBrowser(command, name);
    EXPECT_TRUE(repo_->Add(browser));
    return browser;
  }

  // Created in SetUp, after Open, so it records only what the test itself causes.
  std::unique_ptr<EventRecorder> recorder_;
  std::unique_ptr<RawDatabase> raw_;
};

// Rules

TEST_F(SqliteRepoTest, AddRuleSetsTheRowIdBeforeTheEventWhichCarriesTheSameRule) {
  // id_when_published is captured while the event is being handled. It equals the final Id only if
  // the repo set the row id before publishing, so two distinct positive ids that each match their
  // own event prove that order.
  auto first = NewRule(5, "first");
  auto second = NewRule(6, "second");
  EXPECT_TRUE(repo_->Add(first));
  EXPECT_TRUE(repo_->Add(second));
  EXPECT_GT(first->Id, 0);
  EXPECT_NE(first->Id, second->Id);

  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, "RuleEvent.Added");
  EXPECT_EQ(entries[0].object.get(), first.get());
  EXPECT_EQ(entries[0].id_when_published, first->Id);
  EXPECT_EQ(entries[1].object.get(), second.get());
  EXPECT_EQ(entries[1].id_when_published, second->Id);
  EXPECT_THAT(
      Raw().Column(R"(SELECT "Id" || '|' || "Pattern" FROM "Rule" ORDER BY "Id")"),
      ElementsAre(std::to_string(first->Id) + "|first", std::to_string(second->Id) + "|second"));
}

// A route opens the file, reads and closes it. It sees what the window
// wrote last, while the window is open, and it neither creates nor deletes
// the write-ahead log or its shared memory: they stay, the log emptied into
// the file, from one opening to the next.
TEST_F(SqliteRepoTest, OpeningAndClosingTheFileMakesAndDeletesNoFile) {
  namespace fs = std::filesystem;
  // The write-ahead log and shared-memory files sit beside the database file as "app.db-wal" and
  // "app.db-shm".
  const fs::path data = fs::path(DbPath()).parent_path();
  // Returns 0 for a missing file. The test compares inode numbers rather than existence, so a file
  // that was deleted and created again between two openings is still caught.
  const auto inode = [&](const char* name) -> ino_t {
    struct stat info {};
    return ::stat((data / name).c_str(), &info) == 0 ? info.st_ino : 0;
  };
  // Each route is a separate repo in single-thread mode with read-only fallback, opened on the
  // same file. It looks up one pattern and closes again, and the result says whether the window's
  // latest write was visible to it.
  const auto route = [&](const std::string& pattern) {
    auto repo = std::make_shared<SqliteRepo>(
        events_, logger_, SqliteRepoMode{.single_thread = true, .read_only_fallback = true});
    InitAndWait(*repo, DbPath());
    RulePtr found = repo->FindRule([&](const Rule& rule) { return rule.Pattern == pattern; });
    repo->Close();
    return found != nullptr;
  };
  // The window, open while routes come and go.
  Open();
  ASSERT_TRUE(repo_->Add(NewRule(1, "first")));
  EXPECT_TRUE(route("first"));
  ASSERT_TRUE(repo_->Add(NewRule(2, "second")));
  EXPECT_TRUE(route("second"));
  repo_->Close();
  repo_.reset();
  // These inodes are taken after the window has closed, and every later route must leave exactly
  // these files in place.
  const ino_t log = inode("app.db-wal");
  const ino_t shared = inode("app.db-shm");
  EXPECT_NE(log, 0u) << "the log was deleted";
  EXPECT_NE(shared, 0u) << "the shared memory was deleted";
  // A size of zero shows that closing the window moved the log's contents into the database file.
  EXPECT_EQ(fs::file_size(data / "app.db-wal"), 0u);
  // Routes alone.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(route("second"));
    EXPECT_EQ(inode("app.db-wal"), log);
    EXPECT_EQ(inode("app.db-shm"), shared);
  }
  // An empty substring matches every line, so any warning or error from the routes fails the test,
  // and the full log text is printed with the failure.
  EXPECT_EQ(sink_->Count(spdlog::level::warn, ""), 0u) << sink_->Text();
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();
}

TEST_F(SqliteRepoTest, GetRulesReadsEveryColumnBackInRowOrder) {
  auto browser = AddBrowser("/usr/bin/firefox");
  // The profile id follows the "<browser id>-<name>" form that profiles are given, as the profile
  // test below shows.
  auto with_browser = std::make_shared<Rule>(0, 9, "b.*", PatternType::Glob, RuleType::Url,
                                             browser->Id(), browser->Id() + "-Default");
  auto without_browser = std::make_shared<Rule>(0, 2, "a", PatternType::StartsWith, RuleType::App,
                                                std::nullopt, std::nullopt);
  ASSERT_TRUE(repo_->Add(with_browser));
  ASSERT_TRUE(repo_->Add(without_browser));

  const auto rules = repo_->GetRules();
  ASSERT_EQ(rules.size(), 2u);
  // The assertions pair rules[0] with the rule inserted first and rules[1] with the one inserted
  // second.
  EXPECT_EQ(rules[0]->Id, with_browser->Id);
  EXPECT_EQ(rules[0]->Priority, 9);
  EXPECT_EQ(rules[0]->Pattern, "b.*");
  EXPECT_EQ(rules[0]->PatternType, PatternType::Glob);
  EXPECT_EQ(rules[0]->Type, RuleType::Url);
  EXPECT_EQ(rules[0]->BrowserId, browser->Id());
  EXPECT_EQ(rules[0]->ProfileId, browser->Id() + "-Default");
  EXPECT_EQ(rules[1]->Id, without_browser->Id);
  EXPECT_EQ(rules[1]->PatternType, PatternType::StartsWith);
  EXPECT_EQ(rules[1]->Type, RuleType::App);
  EXPECT_EQ(rules[1]->BrowserId, std::nullopt);
  EXPECT_EQ(rules[1]->ProfileId, std::nullopt);
  // New objects, not the ones that were stored.
  EXPECT_NE(rules[0].get(), with_browser.get());
}

// The highest priority of each list, through either operation.
struct MaxPriorityCase {
  // Used as the suffix of the test name by the generator passed to INSTANTIATE_TEST_SUITE_P.
  std::string name;
  // Lets the same test body insert either a rule or a filter with the given priority.
  std::function<void(SqliteRepo&, std::int32_t)> add;
  std::function<std::int32_t(SqliteRepo&)> max;
};

class MaxPriorityTest : public RepoTestBase,
                        public ::testing::WithParamInterface<MaxPriorityCase> {};

// An empty table reports 0. After inserting 3, 7 and 5, the maximum is 7, whatever the insertion
// order. Adding -4 then leaves it at 7, so a negative priority neither wins nor resets the result.
TEST_P(MaxPriorityTest, IsZeroWhenEmptyAndTheHighestOtherwise) {
  Open();
  EXPECT_EQ(GetParam().max(*repo_), 0);
  for (std::int32_t priority : {3, 7, 5}) GetParam().add(*repo_, priority);
  EXPECT_EQ(GetParam().max(*repo_), 7);
  GetParam().add(*repo_, -4);
  EXPECT_EQ(GetParam().max(*repo_), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MaxPriorityTest,
    ::testing::Values(MaxPriorityCase{"Rules",
                                      [](SqliteRepo& repo, std::int32_t priority) {
                                        // ASSERT is allowed here because the lambda returns void,
                                        // but a failure stops only the lambda and not the test
                                        // around it.
                                        ASSERT_TRUE(repo.Add(NewRule(priority, "p")));
                                      },
                                      [](SqliteRepo& repo) { return repo.GetRuleMaxPriority(); }},
                      MaxPriorityCase{
                          "Filters",
                          [](SqliteRepo& repo, std::int32_t priority) {
                            repo.Add(NewFilter(priority, "f"));
                          },
                          [](SqliteRepo& repo) { return repo.GetFilterMaxPriority(); }}),
    [](const auto& test_case) { return test_case.param.name; });

// Three rules of the first browser are added with priorities 1, 9 and 4. One rule belongs to the
// other browser at priority 20, and one has no browser at priority 30. Only the first browser's
// three should come back, highest first, even though the other two outrank them.
TEST_F(SqliteRepoTest, GetRulesForBrowserGivesOnlyItsRulesHighestPriorityFirst) {
  auto browser = AddBrowser("/usr/bin/firefox");
  auto other = AddBrowser("/usr/bin/chromium");
  for (std::int32_t priority : {1, 9, 4}) {
    ASSERT_TRUE(repo_->Add(NewRule(priority, "mine " + std::to_string(priority), browser->Id())));
  }
  ASSERT_TRUE(repo_->Add(NewRule(20, "other", other->Id())));
  ASSERT_TRUE(repo_->Add(NewRule(30, "none")));

  // Looked up by the hash of the command: any object with that command will do.
  const auto rules = repo_->GetRulesForBrowser(NewBrowser("/usr/bin/firefox", "Another"));
  std::vector<std::int32_t> priorities;
  for (const auto& rule : rules) priorities.push_back(rule->Priority);
  EXPECT_THAT(priorities, ElementsAre(9, 4, 1));
  // A browser whose command hashes to no stored id gets an empty list, not an error.
  EXPECT_THAT(repo_->GetRulesForBrowser(NewBrowser("/nowhere")), IsEmpty());
}

// FindRule visits rules by descending priority, 20 first. The two rules at 9 keep their insertion
// order, so "first nine" comes before "second nine". The walk stops at "four", so "low" at
// priority 1 is never offered to the predicate.
TEST_F(SqliteRepoTest, FindRuleWalksByPriorityInStoredOrderAndStopsAtTheFirstThatPasses) {
  auto browser = AddBrowser("/usr/bin/firefox");
  for (const auto& [priority, pattern] : std::vector<std::pair<std::int32_t, std::string>>{
           {1, "low"}, {9, "first nine"}, {4, "four"}, {9, "second nine"}, {20, "top"}}) {
    ASSERT_TRUE(repo_->Add(
        NewRule(priority, pattern, browser->Id(), RuleType::Url, browser->Id() + "-Default")));
  }
  std::vector<std::string> seen;
  const RulePtr found = repo_->FindRule([&](const Rule& rule) {
    seen.push_back(rule.Pattern);
    return rule.Pattern == "four";
  });
  EXPECT_THAT(seen, ElementsAre("top", "first nine", "second nine", "four"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Pattern, "four");
  EXPECT_EQ(found->Priority, 4);
  EXPECT_EQ(found->BrowserId, browser->Id());
  EXPECT_EQ(found->ProfileId, browser->Id() + "-Default");
  // NewRule's rules are expected to read back with the Regex pattern type.
  EXPECT_EQ(found->PatternType, PatternType::Regex);

  seen.clear();
  // When the predicate rejects everything, all five rules are visited and the result is nullptr.
  EXPECT_EQ(repo_->FindRule([&](const Rule& rule) {
    seen.push_back(rule.Pattern);
    return false;
  }),
            nullptr);
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(SqliteRepoTest, FindRuleKeepsAnyTypeNumberAndSkipsATypeItCannotReadLoggingItOnce) {
  // The rows get ids 1 ('Mail'), 2 ('7') and 3 (the forged text). By priority the walk meets 5,
  // then 4, then 3, so the rules with ids 1 and 3 are skipped before the rule with id 2 is
  // returned, even though the predicate accepts everything.
  Raw().Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "Type") VALUES (5, 'mail', 'Mail'))");
  Raw().Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "Type") VALUES (3, 'seven', '7'))");
  // A stored text with a line break and a terminal escape: shown escaped,
  // as a link would be, so it can neither forge an entry nor drive a
  // terminal.
  Raw().Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "Type") VALUES (4, 'forged', )"
                R"('Ma' || char(10) || '2031-01-01 [ERR] forged' || char(27) || '[2J'))");
  // Two passes over the same rows check that the skip is logged only on the first pass.
  for (int i = 0; i < 2; ++i) {
    const RulePtr found = repo_->FindRule([](const Rule&) { return true; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Pattern, "seven");
    // The stored number 7 is kept as the enum's value, even without checking it against a known
    // kind.
    EXPECT_EQ(static_cast<int>(found->Type), 7);
  }
  EXPECT_EQ(sink_->Count(spdlog::level::err,
                         "Rule 1 counts as not matching: it has the unknown type 'Mail'"),
            1u);
  // The line break is written as "\n" and the escape byte as "\x1b", so the logged line stays on
  // one line and carries no control characters.
  EXPECT_EQ(sink_->Count(spdlog::level::err,
                         "Rule 3 counts as not matching: it has the unknown type "
                         "'Ma\\n2031-01-01 [ERR] forged\\x1b[2J'"),
            1u);
}

// Reading accepts the Type column both as a number and as a name, because both forms must give
// App.
TEST_F(SqliteRepoTest, AnAppRuleReadsBackAsAppAfterInsertAndAfterUpdate) {
  auto rule = NewRule(1, "Slack", std::nullopt, RuleType::App);
  ASSERT_TRUE(repo_->Add(rule));
  // Inserted as the kind's number, updated as its name.
  EXPECT_THAT(Raw().Column(R"(SELECT "Type" FROM "Rule")"), ElementsAre("1"));
  EXPECT_EQ(repo_->GetRules().at(0)->Type, RuleType::App);

  rule->Pattern = "Teams";
  repo_->Update(rule);
  EXPECT_THAT(Raw().Column(R"(SELECT "Type" FROM "Rule")"), ElementsAre("App"));
  const auto rules = repo_->GetRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Type, RuleType::App);
  EXPECT_EQ(rules[0]->Pattern, "Teams");
}

TEST_F(SqliteRepoTest, ARuleOfATypeThatNamesNoKindIsLeftOutOfTheListsAndLoggedOnce) {
  auto firefox = AddBrowser("/usr/bin/firefox");
  ASSERT_TRUE(repo_->Add(NewRule(2, "kept", firefox->Id())));
  // The raw row gets id 2 and points at the same browser, so it would be a candidate for both
  // GetRules and GetRulesForBrowser.
  Raw().Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "Type", "BrowserId") )"
                R"(VALUES (1, 'p', 'Foo', ')" +
                firefox->Id() + "')");
  // Both list methods run twice, yet the expected log count stays at one: the unreadable type is
  // reported once in total, not once per read or per method.
  for (int i = 0; i < 2; ++i) {
    const auto rules = repo_->GetRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->Pattern, "kept");
    const auto of_browser = repo_->GetRulesForBrowser(firefox);
    ASSERT_EQ(of_browser.size(), 1u);
    EXPECT_EQ(of_browser[0]->Pattern, "kept");
  }
  EXPECT_EQ(sink_->Count(spdlog::level::err,
                         "Rule 2 counts as not matching: it has the unknown type 'Foo'"),
            1u);
}

// Passing copies shows that UpdatePriorities writes only the Priority column. The copies' other
// fields, such as the "stale" pattern, never reach the rows.
TEST_F(SqliteRepoTest, UpdatePrioritiesWritesOnlyThePrioritiesAndThenPublishes) {
  auto a = NewRule(2, "a");
  auto b = NewRule(1, "b");
  ASSERT_TRUE(repo_->Add(a));
  ASSERT_TRUE(repo_->Add(b));
  auto f = std::make_shared<Filter>(0, 4, true, "f", "x", PatternType::Glob, "y");
  auto g = std::make_shared<Filter>(0, 3, true, "g", "x", PatternType::Glob, "y");
  repo_->Add(f);
  repo_->Add(g);
  // The Added events from setup are dropped, so the entries hold only the four Updated events.
  recorder_->Clear();
  // Copies that carry stale other values: only the priorities are taken.
  auto a_copy = std::make_shared<Rule>(*a);
  auto b_copy = std::make_shared<Rule>(*b);
  a_copy->Priority = 1;
  a_copy->Pattern = "stale";
  b_copy->Priority = 2;
  repo_->UpdatePriorities(std::vector<RulePtr>{a_copy, b_copy});
  auto f_copy = std::make_shared<Filter>(*f);
  auto g_copy = std::make_shared<Filter>(*g);
  f_copy->Priority = 3;
  f_copy->Name = "stale";
  g_copy->Priority = 4;
  repo_->UpdatePriorities(std::vector<FilterPtr>{f_copy, g_copy});
  EXPECT_THAT(Raw().Column(R"(SELECT "Pattern" || ':' || "Priority" FROM "Rule" ORDER BY "Id")"),
              ElementsAre("a:1", "b:2"));
  EXPECT_THAT(Raw().Column(R"(SELECT "Name" || ':' || "Priority" FROM "Filter" ORDER BY "Id")"),
              ElementsAre("f:3", "g:4"));
  // One Updated event is published per element, in list order, carrying the very copy that was
  // passed in: rule copies first, then filter copies.
  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].type, "RuleEvent.Updated");
  EXPECT_EQ(entries[0].object, a_copy);
  EXPECT_EQ(entries[1].object, b_copy);
  EXPECT_EQ(entries[2].type, "FilterEvent.Updated");
  EXPECT_EQ(entries[3].object, g_copy);
}

// After the update, every column is read back from the raw row, so a field the update misses shows
// up as its old value.
TEST_F(SqliteRepoTest, UpdateRuleWritesEveryColumnAndPublishesTheSameRule) {
  auto firefox = AddBrowser("/usr/bin/firefox");
  auto chromium = AddBrowser("/usr/bin/chromium");
  auto rule = NewRule(1, "old", firefox->Id(), RuleType::Url, "p1");
  ASSERT_TRUE(repo_->Add(rule));
  recorder_->Clear();

  rule->Priority = 8;
  rule->Pattern = "new";
  rule->PatternType = PatternType::EndsWith;
  rule->Type = RuleType::App;
  rule->BrowserId = chromium->Id();
  rule->ProfileId = "p2";
  repo_->Update(rule);

  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "RuleEvent.Updated");
  EXPECT_EQ(entries[0].object.get(), rule.get());
  // PatternType is stored as its display text with a space ("Ends With"), and Type is stored as
  // its name after an update.
  EXPECT_THAT(
      Raw().Column(R"(SELECT "Id" || '|' || "Priority" || '|' || "Pattern" || '|' || )"
                   R"("PatternType" || '|' || "Type" || '|' || "BrowserId" || '|' || )"
                   R"("ProfileId" FROM "Rule")"),
      ElementsAre(std::to_string(rule->Id) + "|8|new|Ends With|App|" + chromium->Id() + "|p2"));
}

// An update whose Id matches no row changes nothing and publishes nothing, so the event depends on
// a row actually being touched.
TEST_F(SqliteRepoTest, UpdateRuleOfAnUnknownIdWritesAndPublishesNothing) {
  ASSERT_TRUE(repo_->Add(NewRule(1, "stored")));
  recorder_->Clear();
  auto unknown = NewRule(2, "unknown");
  unknown->Id = 9999;
  repo_->Update(unknown);
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_THAT(Raw().Column(R"(SELECT "Pattern" FROM "Rule")"), ElementsAre("stored"));
}

// A rule left without a browser (absent or empty id) is stored with NULL,
// which the foreign key accepts; an absent profile is the empty text.
class UpdateRuleWithoutBrowserTest
    : public RepoTestBase,
      public ::testing::WithParamInterface<std::optional<std::string>> {};

// Both an absent and an empty BrowserId are expected to be written as NULL. An absent ProfileId is
// written as empty text, so it reads back as "" rather than nullopt.
TEST_P(UpdateRuleWithoutBrowserTest, StoresNullAndPublishes) {
  Open();
  EventRecorder recorder(*events_);
  auto browser = NewBrowser("/usr/bin/firefox");
  ASSERT_TRUE(repo_->Add(browser));
  auto rule = NewRule(1, "p", browser->Id(), RuleType::Url, browser->Id() + "-Default");
  ASSERT_TRUE(repo_->Add(rule));

  rule->BrowserId = GetParam();
  rule->ProfileId = std::nullopt;
  EXPECT_NO_THROW(repo_->Update(rule));
  EXPECT_EQ(recorder.Count("RuleEvent.Updated"), 1u);

  // A separate connection is used here because this parameterised fixture has no Raw() helper.
  RawDatabase raw(DbPath());
  EXPECT_THAT(raw.Column(R"(SELECT typeof("BrowserId") || '|' || "ProfileId" FROM "Rule")"),
              ElementsAre("null|"));
  const auto rules = repo_->GetRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->BrowserId, std::nullopt);
  EXPECT_EQ(rules[0]->ProfileId, "");
  // Nothing names the browser any more, so it can go.
  EXPECT_TRUE(repo_->Remove(browser));
}

INSTANTIATE_TEST_SUITE_P(Ids, UpdateRuleWithoutBrowserTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>("")),
                         [](const auto& test_case) {
                           // An engaged optional can only hold "" in this suite, so engaged means
                           // "Empty".
                           return test_case.param ? "Empty" : "Absent";
                         });

// Unlike Add, Update lets the foreign-key error reach the caller. No event is published, and the
// stored BrowserId stays NULL.
TEST_F(SqliteRepoTest, UpdateRuleNamingAnUnknownBrowserFailsOnTheForeignKey) {
  auto rule = NewRule(1, "p");
  ASSERT_TRUE(repo_->Add(rule));
  recorder_->Clear();
  rule->BrowserId = "no-such-browser";
  // The lambda returns whatever Update returns, and ExpectSqliteError ignores that value.
  ExpectSqliteError([&] { return repo_->Update(rule); }, "FOREIGN KEY constraint failed");
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_THAT(Raw().Column(R"(SELECT coalesce("BrowserId", '<NULL>') FROM "Rule")"),
              ElementsAre("<NULL>"));
}

// Add catches the same foreign-key error, logs it and returns false, leaving the rule's Id at 0
// and publishing nothing.
TEST_F(SqliteRepoTest, AddRuleNamingAnUnknownBrowserLogsAndYieldsFalse) {
  auto rule = NewRule(1, "p", "no-such-browser");
  EXPECT_FALSE(repo_->Add(rule));
  EXPECT_EQ(rule->Id, 0);
  EXPECT_EQ(recorder_->Size(), 0u);
  // The log has the generic insert message, and the SQLite error text appears in it as well.
  EXPECT_EQ(sink_->Count(spdlog::level::err, "Exception inserting into database"), 1u)
      << sink_->Text();
  EXPECT_EQ(sink_->Count(spdlog::level::err, "FOREIGN KEY constraint failed"), 1u);
  EXPECT_EQ(Raw().Count("Rule"), 0);
}

TEST_F(SqliteRepoTest, RemoveRuleDeletesItsRowAndPublishesTheSameRule) {
  auto kept = NewRule(1, "kept");
  auto removed = NewRule(2, "removed");
  ASSERT_TRUE(repo_->Add(kept));
  ASSERT_TRUE(repo_->Add(removed));
  recorder_->Clear();

  // The event carries the object that was passed to Remove.
  EXPECT_TRUE(repo_->Remove(removed));
  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "RuleEvent.Removed");
  EXPECT_EQ(entries[0].object.get(), removed.get());
  EXPECT_THAT(Raw().Column(R"(SELECT "Pattern" FROM "Rule")"), ElementsAre("kept"));

  recorder_->Clear();
  // A second removal finds no row, so it yields false and publishes nothing.
  EXPECT_FALSE(repo_->Remove(removed));
  EXPECT_EQ(recorder_->Size(), 0u);
}

// Filters

TEST_F(SqliteRepoTest, AddFilterSetsTheRowIdBeforeTheEventAndReadsBack) {
  // The constructor's arguments, as the assertions below read them back, are Id, Priority,
  // IsEnabled, Name, Pattern, PatternType and Template.
  auto filter = std::make_shared<Filter>(0, 4, false, "Tracking", "utm_[a-z]+=[^&]*",
                                         PatternType::Contains, "unescape($1)");
  repo_->Add(filter);
  EXPECT_GT(filter->Id, 0);
  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "FilterEvent.Added");
  EXPECT_EQ(entries[0].object.get(), filter.get());
  EXPECT_EQ(entries[0].id_when_published, filter->Id);

  const auto filters = repo_->GetFilters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]->Id, filter->Id);
  EXPECT_EQ(filters[0]->Priority, 4);
  EXPECT_FALSE(filters[0]->IsEnabled);
  EXPECT_EQ(filters[0]->Name, "Tracking");
  EXPECT_EQ(filters[0]->Pattern, "utm_[a-z]+=[^&]*");
  EXPECT_EQ(filters[0]->PatternType, PatternType::Contains);
  EXPECT_EQ(filters[0]->Template, "unescape($1)");
  // The pattern type is stored as its name, and the flag as 0 or 1.
  EXPECT_THAT(Raw().Column(R"(SELECT "PatternType" || '|' || "IsEnabled" FROM "Filter")"),
              ElementsAre("Contains|0"));
}

TEST_F(SqliteRepoTest, AddFilterThatCannotBeInsertedLogsAndCompletesWithoutIdOrEvent) {
  // With the table gone, the insert itself fails, so the error is raised inside Add and must not
  // escape it.
  Raw().Execute(R"(DROP TABLE "Filter")");
  auto filter = NewFilter(1, "lost");
  EXPECT_NO_THROW(repo_->Add(filter));
  EXPECT_EQ(filter->Id, 0);
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_EQ(sink_->Count(spdlog::level::err, "Exception inserting into database"), 1u)
      << sink_->Text();
}

TEST_F(SqliteRepoTest, UpdateFilterReplacesAStoredRowAndPublishes) {
  auto filter = NewFilter(1, "before");
  repo_->Add(filter);
  recorder_->Clear();
  filter->Name = "after";
  filter->IsEnabled = false;
  filter->Priority = 3;
  repo_->Update(filter);

  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "FilterEvent.Updated");
  EXPECT_EQ(entries[0].object.get(), filter.get());
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" || '|' || "Name" || '|' || "IsEnabled" || '|' || )"
                           R"("Priority" FROM "Filter")"),
              ElementsAre(std::to_string(filter->Id) + "|after|0|3"));
}

// Unlike a rule, a filter whose Id is unknown is inserted under that Id, so the row gets 42. The
// event is still Updated, not Added.
TEST_F(SqliteRepoTest, UpdateFilterOfAnUnknownIdAddsTheRowAndPublishesUpdated) {
  auto filter = NewFilter(2, "new");
  filter->Id = 42;
  repo_->Update(filter);
  EXPECT_THAT(recorder_->Types(), ElementsAre("FilterEvent.Updated"));
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" || '|' || "Name" FROM "Filter")"), ElementsAre("42|new"));
}

TEST_F(SqliteRepoTest, RemoveFilterDeletesItsRowAndPublishesOnlyWhenOneWent) {
  auto filter = NewFilter(1, "f");
  repo_->Add(filter);
  recorder_->Clear();
  EXPECT_TRUE(repo_->Remove(filter));
  ASSERT_EQ(recorder_->Size(), 1u);
  EXPECT_EQ(recorder_->Entries()[0].type, "FilterEvent.Removed");
  EXPECT_EQ(recorder_->Entries()[0].object.get(), filter.get());
  EXPECT_EQ(Raw().Count("Filter"), 0);
  recorder_->Clear();
  EXPECT_FALSE(repo_->Remove(filter));
  EXPECT_EQ(recorder_->Size(), 0u);
}

// Browsers

TEST_F(SqliteRepoTest, AddBrowserStoresItUnderTheHashOfItsCommandAndPublishes) {
  // The browser type is stored as its name, as the raw row shows.
  auto browser = NewBrowser("/usr/bin/firefox", "Firefox", BrowserType::FirefoxNightly);
  EXPECT_TRUE(repo_->Add(browser));
  const auto entries = recorder_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "BrowserEvent.Added");
  EXPECT_EQ(entries[0].object.get(), browser.get());
  // SHA-1 of the command.
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" || '|' || "CosmeticName" || '|' || "Type" || '|' || )"
                           R"("Command" FROM "Browser")"),
              ElementsAre("92e9af2aa14025e4d9c0da080242754196a057d3|Firefox|FirefoxNightly|/usr/"
                          "bin/firefox"));
  const auto browsers = repo_->GetBrowsers();
  ASSERT_EQ(browsers.size(), 1u);
  EXPECT_EQ(browsers[0]->CosmeticName, "Firefox");
  EXPECT_EQ(browsers[0]->Type, BrowserType::FirefoxNightly);
  EXPECT_EQ(browsers[0]->Command, "/usr/bin/firefox");
}

// Both objects have the same command and so the same id. The second insert fails on the primary
// key, and the error is thrown to the caller instead of being logged. The stored row keeps the
// first object's name.
TEST_F(SqliteRepoTest, AddBrowserTwiceFailsWithTheConstraintError) {
  EXPECT_TRUE(repo_->Add(NewBrowser("/usr/bin/firefox")));
  ExpectSqliteError([&] { return repo_->Add(NewBrowser("/usr/bin/firefox", "Again")); },
                    "UNIQUE constraint failed: Browser.Id");
  EXPECT_EQ(recorder_->Count("BrowserEvent.Added"), 1u);
  EXPECT_THAT(Raw().Column(R"(SELECT "CosmeticName" FROM "Browser")"), ElementsAre("Browser"));
}

// The browsers are added one by one in list order, with one Added event each carrying its own
// object.
TEST_F(SqliteRepoTest, AddBrowserListAddsEachInOrderAndStopsAtTheFirstFailure) {
  auto a = NewBrowser("/a", "A");
  auto b = NewBrowser("/b", "B");
  repo_->Add(std::vector<BrowserPtr>{a, b});
  EXPECT_THAT(recorder_->Types(), ElementsAre("BrowserEvent.Added", "BrowserEvent.Added"));
  EXPECT_EQ(recorder_->Entries()[0].object.get(), a.get());
  EXPECT_EQ(recorder_->Entries()[1].object.get(), b.get());

  // No transaction: the element before the failing one stays written.
  auto c = NewBrowser("/c", "C");
  // "/a" is already stored, so the list stops there: "C" is written, and "/d" after the failure
  // never is.
  ExpectSqliteError(
      [&] {
        return repo_->Add(std::vector<BrowserPtr>{c, NewBrowser("/a"), NewBrowser("/d")});
      },
      "UNIQUE constraint failed");
  EXPECT_THAT(Raw().Column(R"(SELECT "CosmeticName" FROM "Browser" ORDER BY rowid)"),
              ElementsAre("A", "B", "C"));
}

// Changing the name and type rewrites the row in place under the same id, and the browser's
// profile survives the update.
TEST_F(SqliteRepoTest, UpdateBrowserKeepsItsProfilesAndAddsARowForANewCommand) {
  auto browser = AddBrowser("/usr/bin/firefox", "Firefox");
  auto profile = NewProfile(*browser, "default");
  repo_->Add(profile);
  recorder_->Clear();

  browser->CosmeticName = "Firefox ESR";
  browser->Type = BrowserType::Firefox;
  repo_->Update(browser);
  EXPECT_THAT(recorder_->Types(), ElementsAre("BrowserEvent.Updated"));
  EXPECT_EQ(recorder_->Entries()[0].object.get(), browser.get());
  EXPECT_THAT(Raw().Column(R"(SELECT "CosmeticName" || '|' || "Type" FROM "Browser")"),
              ElementsAre("Firefox ESR|Firefox"));
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" FROM "Profile")"), ElementsAre(profile->Id));

  // A changed command is another id: a row is added and the old one stays.
  const std::string old_id = browser->Id();
  browser->Command = "/opt/firefox/firefox";
  repo_->Update(browser);
  // The new command hashes to a new id, so the update writes a second row, and the row under the
  // old id stays.
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" FROM "Browser" ORDER BY rowid)"),
              ElementsAre(old_id, browser->Id()));
  EXPECT_EQ(Raw().Count("Profile"), 1);
}

// The stored row is found by hashing the command of the given object. Its name and type play no
// part, and the event carries the given object.
TEST_F(SqliteRepoTest, RemoveBrowserFindsTheRowByTheHashOfTheCommand) {
  AddBrowser("/usr/bin/firefox");
  AddBrowser("/usr/bin/chromium");
  recorder_->Clear();
  // Another object that only shares the command.
  auto same_command = NewBrowser("/usr/bin/firefox", "Other name", BrowserType::Custom);
  EXPECT_TRUE(repo_->Remove(same_command));
  ASSERT_EQ(recorder_->Size(), 1u);
  EXPECT_EQ(recorder_->Entries()[0].type, "BrowserEvent.Removed");
  EXPECT_EQ(recorder_->Entries()[0].object.get(), same_command.get());
  EXPECT_THAT(Raw().Column(R"(SELECT "Command" FROM "Browser")"), ElementsAre("/usr/bin/chromium"));
}

TEST_F(SqliteRepoTest, RemoveBrowserThatIsNotStoredYieldsFalseAndPublishesNothing) {
  AddBrowser("/usr/bin/firefox");
  recorder_->Clear();
  EXPECT_FALSE(repo_->Remove(NewBrowser("/usr/bin/unknown")));
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_EQ(Raw().Count("Browser"), 1);
}

// The browser's two profiles disappear along with it, the other browser's profile stays, and only
// the browser's event is published.
TEST_F(SqliteRepoTest, RemoveBrowserTakesItsProfilesAlongWithoutProfileEvents) {
  auto browser = AddBrowser("/usr/bin/firefox");
  auto other = AddBrowser("/usr/bin/chromium");
  repo_->Add(std::vector<ProfilePtr>{NewProfile(*browser, "a"), NewProfile(*browser, "b"),
                                     NewProfile(*other, "c")});
  recorder_->Clear();
  EXPECT_TRUE(repo_->Remove(browser));
  EXPECT_THAT(recorder_->Types(), ElementsAre("BrowserEvent.Removed"));
  EXPECT_THAT(Raw().Column(R"(SELECT "Name" FROM "Profile")"), ElementsAre("c"));
}

// A rule still points at the browser, so the delete fails on the foreign key. The error is logged,
// false is returned and no event is published. The profile is kept too, so the profile removal
// does not survive the failed browser delete either.
TEST_F(SqliteRepoTest, RemoveBrowserThatRulesStillNameLogsYieldsFalseAndKeepsTheRows) {
  auto browser = AddBrowser("/usr/bin/firefox");
  repo_->Add(NewProfile(*browser, "default"));
  ASSERT_TRUE(repo_->Add(NewRule(1, "p", browser->Id())));
  recorder_->Clear();
  EXPECT_FALSE(repo_->Remove(browser));
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_EQ(sink_->Count(spdlog::level::err, "Exception deleting from database"), 1u)
      << sink_->Text();
  EXPECT_EQ(sink_->Count(spdlog::level::err, "FOREIGN KEY constraint failed"), 1u);
  EXPECT_EQ(Raw().Count("Browser"), 1);
  EXPECT_EQ(Raw().Count("Profile"), 1);
  EXPECT_EQ(Raw().Count("Rule"), 1);
}

// A stored browser type text read back as a kind.
struct StoredTypeCase {
  std::string stored;
  BrowserType expected;
};

class StoredBrowserTypeTest : public RepoTestBase,
                              public ::testing::WithParamInterface<StoredTypeCase> {};

TEST_P(StoredBrowserTypeTest, ReadsBackAsTheKindOrUnknown) {
  Open();
  {
    RawDatabase raw(DbPath());
    SQLite::Statement insert(raw.Database(),
                             R"(INSERT INTO "Browser" ("Id", "CosmeticName", "Type", "Command") )"
                             R"(VALUES ('id', 'name', ?, '/bin/browser'))");
    // Binding stores the text exactly as given, spaces and sign included.
    insert.bind(1, GetParam().stored);
    insert.exec();
  }
  const auto browsers = repo_->GetBrowsers();
  ASSERT_EQ(browsers.size(), 1u);
  EXPECT_EQ(browsers[0]->Type, GetParam().expected);
  // GetBrowsers and EnumParser::TryParse, falling back to Unknown, must agree on every text.
  EXPECT_EQ(EnumParser::TryParse(GetParam().stored).value_or(BrowserType::Unknown),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredBrowserTypeTest,
                         ::testing::Values(StoredTypeCase{"Chrome", BrowserType::Chrome},
                                           StoredTypeCase{"chrome", BrowserType::Chrome},
                                           StoredTypeCase{"FIREFOXNIGHTLY",
                                                          BrowserType::FirefoxNightly},
                                           StoredTypeCase{"3", BrowserType::Chrome},
                                           StoredTypeCase{" +3 ", BrowserType::Chrome},
                                           StoredTypeCase{"11", BrowserType::Vivaldi},
                                           StoredTypeCase{"nonsense", BrowserType::Unknown},
                                           StoredTypeCase{"99", BrowserType::Unknown},
                                           StoredTypeCase{"-1", BrowserType::Unknown},
                                           StoredTypeCase{"3.0", BrowserType::Unknown},
                                           StoredTypeCase{"", BrowserType::Unknown}));

// Profiles

TEST_F(SqliteRepoTest, ProfilesAreAddedReadUpdatedAndRemovedWithTheirEvents) {
  // One test walks a profile through add, read, update and remove, checking the event of each
  // step.
  auto browser = AddBrowser("/usr/bin/chromium");
  auto other = AddBrowser("/usr/bin/firefox");
  recorder_->Clear();
  auto profile = NewProfile(*browser, "Profile 1", "Work");
  repo_->Add(profile);
  EXPECT_THAT(recorder_->Types(), ElementsAre("ProfileEvent.Added"));
  EXPECT_EQ(recorder_->Entries()[0].object.get(), profile.get());

  auto profiles = repo_->GetProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  // The profile's Id is made from the browser's id, a dash and the profile name.
  EXPECT_EQ(profiles[0]->Id, browser->Id() + "-Profile 1");
  EXPECT_EQ(profiles[0]->Name, "Profile 1");
  EXPECT_EQ(profiles[0]->CosmeticName, "Work");
  EXPECT_EQ(profiles[0]->BrowserId, browser->Id());

  recorder_->Clear();
  profile->Name = "Profile 2";
  profile->CosmeticName = "Home";
  profile->BrowserId = other->Id();
  repo_->Update(profile);
  EXPECT_THAT(recorder_->Types(), ElementsAre("ProfileEvent.Updated"));
  profiles = repo_->GetProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  // The Id set at creation is kept after the name and browser change, so an update matches the row
  // by the old Id and never recomputes it.
  EXPECT_EQ(profiles[0]->Id, browser->Id() + "-Profile 1");
  EXPECT_EQ(profiles[0]->Name, "Profile 2");
  EXPECT_EQ(profiles[0]->CosmeticName, "Home");
  EXPECT_EQ(profiles[0]->BrowserId, other->Id());

  recorder_->Clear();
  EXPECT_TRUE(repo_->Remove(profile));
  EXPECT_THAT(recorder_->Types(), ElementsAre("ProfileEvent.Removed"));
  EXPECT_EQ(recorder_->Entries()[0].object.get(), profile.get());
  EXPECT_THAT(repo_->GetProfiles(), IsEmpty());
  recorder_->Clear();
  // Removing the profile again yields false and publishes nothing.
  EXPECT_FALSE(repo_->Remove(profile));
  EXPECT_EQ(recorder_->Size(), 0u);
}

// An update of a profile that has no row adds no row, yet ProfileEvent.Updated is still published,
// unlike the rule update above.
TEST_F(SqliteRepoTest, UpdateProfileOfAnUnknownIdAddsNothingButPublishes) {
  auto browser = AddBrowser("/usr/bin/chromium");
  recorder_->Clear();
  auto profile = NewProfile(*browser, "ghost");
  repo_->Update(std::vector<ProfilePtr>{profile});
  EXPECT_THAT(recorder_->Types(), ElementsAre("ProfileEvent.Updated"));
  EXPECT_EQ(Raw().Count("Profile"), 0);
}

// Both profile failures are thrown to the caller: a duplicate Id breaks the primary key, and a
// browser that has no row breaks the foreign key. Neither publishes an event.
TEST_F(SqliteRepoTest, AddProfileTwiceOrForAnUnknownBrowserFailsWithTheDatabaseError) {
  auto browser = AddBrowser("/usr/bin/chromium");
  repo_->Add(NewProfile(*browser, "Default"));
  recorder_->Clear();
  ExpectSqliteError([&] { return repo_->Add(NewProfile(*browser, "Default")); },
                    "UNIQUE constraint failed: Profile.Id");
  ExpectSqliteError([&] { return repo_->Add(NewProfile(*NewBrowser("/nowhere"), "Default")); },
                    "FOREIGN KEY constraint failed");
  EXPECT_EQ(recorder_->Size(), 0u);
  EXPECT_EQ(Raw().Count("Profile"), 1);
}

// Settings rows

TEST_F(SqliteRepoTest, ConfigRowsAreReadInsertedAndReplacedWithoutEvents) {
  // A missing key gives nullopt. Update inserts the row the first time and replaces it the second
  // time, so one row remains, and the key lookup is case-sensitive.
  EXPECT_EQ(repo_->GetConfig("IsDarkMode"), std::nullopt);
  repo_->Update(Config{"IsDarkMode", "True", "bool"});
  EXPECT_EQ(repo_->GetConfig("IsDarkMode"), (Config{"IsDarkMode", "True", "bool"}));
  repo_->Update(Config{"IsDarkMode", "False", "bool"});
  EXPECT_EQ(repo_->GetConfig("IsDarkMode"), (Config{"IsDarkMode", "False", "bool"}));
  EXPECT_EQ(repo_->GetConfig("isdarkmode"), std::nullopt);
  EXPECT_EQ(Raw().Count("Config"), 1);

  // The plain insert of the connection, as the typed settings use it.
  EXPECT_EQ(repo_->Connection()->Insert(Config{"Other", "1", "int"}), 1);
  EXPECT_EQ(repo_->GetConfig("Other"), (Config{"Other", "1", "int"}));
  EXPECT_THROW(repo_->Connection()->Insert(Config{"Other", "2", "int"}), SQLite::Exception);
  EXPECT_EQ(recorder_->Size(), 0u);
}

// Initialisation

TEST_F(SqliteRepoTest, ASecondInitialisationPublishesReadyAgainWithoutMigrating) {
  // SetUp has already initialised the repo. A second Init publishes Ready again, and migrations 0
  // to 4 still appear once each, so none is applied twice. The repo stays usable and logs no
  // error.
  repo_->Init(DbPath());
  EXPECT_THAT(recorder_->Types(), ElementsAre("DbEvent.Ready"));
  EXPECT_NO_THROW(repo_->Ready().get());
  EXPECT_THAT(Raw().Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
  EXPECT_TRUE(repo_->Add(NewRule(1, "after")));
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();
}

// The parent process only starts a child with the given environment and expects it to pass. The
// child runs the checks, so setting environment variables does not leak into other tests.
TEST(DbConfigTest, IsTheAppDbFileInTheDataFolder) {
  if (!test_support::IsChildOfThisTest()) {
    test_support::ExpectPassesInChild({"XDG_DATA_HOME=/srv/xdg data", "HOME=/home/someone"});
    return;
  }
  // The space in XDG_DATA_HOME is kept as it is. After that variable is removed, the path falls
  // back to HOME plus ".local/share".
  EXPECT_EQ(DbConfig::ConnectionString(), "/srv/xdg data/Quenmarta/app.db");
  ::unsetenv("XDG_DATA_HOME");
  // Computed on each read.
  EXPECT_EQ(DbConfig::ConnectionString(), "/home/someone/.local/share/Quenmarta/app.db");
}

// Before initialisation and in memory

class UninitialisedRepoTest : public RepoTestBase {
 protected:
  // The repo is created but never initialised, so its operations reach a database with no tables.
  void SetUp() override { repo_ = NewRepo(); }
};

// An operation that reaches the placeholder database.
struct PlaceholderCase {
  std::string name;
  std::function<void(SqliteRepo&)> run;
  std::string table;
};

class PlaceholderTest : public UninitialisedRepoTest,
                        public ::testing::WithParamInterface<PlaceholderCase> {};

// Each case must throw the "no such table" error naming its own table and must publish nothing.
// Ready must not have completed, which a zero-second wait checks without blocking.
TEST_P(PlaceholderTest, FailsWithTheMissingTableError) {
  EventRecorder recorder(*events_);
  ExpectSqliteError([&] { return GetParam().run(*repo_); }, "no such table: " + GetParam().table);
  EXPECT_EQ(recorder.Size(), 0u);
  EXPECT_FALSE(test_support::CompletesWithin(repo_->Ready(), std::chrono::seconds(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PlaceholderTest,
    ::testing::Values(
        PlaceholderCase{"GetRules", [](SqliteRepo& r) { r.GetRules(); }, "Rule"},
        PlaceholderCase{"GetRulesForBrowser",
                        [](SqliteRepo& r) { r.GetRulesForBrowser(NewBrowser("/b")); }, "Rule"},
        PlaceholderCase{"GetRuleMaxPriority", [](SqliteRepo& r) { r.GetRuleMaxPriority(); },
                        "Rule"},
        PlaceholderCase{"UpdateRule", [](SqliteRepo& r) { r.Update(NewRule(1, "p")); }, "Rule"},
        PlaceholderCase{"GetFilters", [](SqliteRepo& r) { r.GetFilters(); }, "Filter"},
        PlaceholderCase{"GetFilterMaxPriority", [](SqliteRepo& r) { r.GetFilterMaxPriority(); },
                        "Filter"},
        PlaceholderCase{"UpdateFilter", [](SqliteRepo& r) { r.Update(NewFilter(1, "f")); },
                        "Filter"},
        PlaceholderCase{"GetBrowsers", [](SqliteRepo& r) { r.GetBrowsers(); }, "Browser"},
        PlaceholderCase{"AddBrowser", [](SqliteRepo& r) { r.Add(NewBrowser("/b")); }, "Browser"},
        PlaceholderCase{"UpdateBrowser", [](SqliteRepo& r) { r.Update(NewBrowser("/b")); },
                        "Browser"},
        PlaceholderCase{"GetProfiles", [](SqliteRepo& r) { r.GetProfiles(); }, "Profile"},
        PlaceholderCase{"AddProfile",
                        [](SqliteRepo& r) { r.Add(NewProfile(*NewBrowser("/b"), "p")); },
                        "Profile"},
        PlaceholderCase{"UpdateProfile",
                        [](SqliteRepo& r) { r.Update(NewProfile(*NewBrowser("/b"), "p")); },
                        "Profile"},
        PlaceholderCase{"GetConfig", [](SqliteRepo& r) { r.GetConfig("k"); }, "Config"},
        PlaceholderCase{"UpdateConfig",
                        [](SqliteRepo& r) {
                          r.Update(Config{"k", "v", "string"});
                        },
                        "Config"},
        PlaceholderCase{"ConnectionInsert",
                        [](SqliteRepo& r) {
                          r.Connection()->Insert(Config{"k", "v", "string"});
                        },
                        "Config"}),
    [](const auto& test_case) { return test_case.param.name; });

// These operations fail earlier than the placeholder cases: they throw InvalidOperationError
// before any SQL runs. Adding a browser or a profile, by contrast, reaches the placeholder.
TEST_F(UninitialisedRepoTest, InsertsAndRemovalsFailBeforeInitialisation) {
  EventRecorder recorder(*events_);
  EXPECT_THROW(repo_->Add(NewRule(1, "p")), InvalidOperationError);
  EXPECT_THROW(repo_->Add(NewFilter(1, "f")), InvalidOperationError);
  EXPECT_THROW(repo_->Remove(NewRule(1, "p")), InvalidOperationError);
  EXPECT_THROW(repo_->Remove(NewFilter(1, "f")), InvalidOperationError);
  EXPECT_THROW(repo_->Remove(NewBrowser("/b")), InvalidOperationError);
  EXPECT_THROW(repo_->Remove(NewProfile(*NewBrowser("/b"), "p")), InvalidOperationError);
  EXPECT_EQ(recorder.Size(), 0u);
}

TEST_F(UninitialisedRepoTest, ThePlaceholderLeavesNoFileBehind) {
  // A placeholder opened as a plain file name would appear in the working
  // folder.
  EXPECT_THROW(repo_->GetRules(), SQLite::Exception);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
    // rfind with a start position of 0 checks whether the name begins with the given text, and
    // npos means it does not.
    EXPECT_EQ(entry.path().filename().string().rfind("file:", 0), std::string::npos)
        << entry.path();
    EXPECT_EQ(entry.path().filename().string().rfind("dummy-", 0), std::string::npos)
        << entry.path();
  }
}

// With mode=memory in the URI, the database lives only in memory. The folder named in the path is
// never created, the temporary folder stays empty, and rules can still be written and read back.
TEST_F(UninitialisedRepoTest, AMemoryConnectionStringCreatesNoFolderAndWorks) {
  const auto folder = folder_.Path() / "memory-only";
  const std::string connection = "file:" + (folder / "app.db").string() + "?mode=memory";
  EventRecorder recorder(*events_);
  InitAndWait(*repo_, connection);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_THAT(recorder.Types(), ElementsAre("DbEvent.Ready"));
  auto rule = NewRule(2, "in memory");
  EXPECT_TRUE(repo_->Add(rule));
  EXPECT_EQ(repo_->GetRules().at(0)->Pattern, "in memory");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_THAT(std::vector<std::filesystem::directory_entry>(
                  std::filesystem::directory_iterator(folder_.Path()), {}),
              IsEmpty());
}

// Text round trips

struct TextCase {
  std::string name;
  std::string text;
};

// Every byte value except zero, twice over, for 510 bytes in all, including bytes that are not
// valid UTF-8.
std::string NulFreeBytes() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int byte = 1; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

std::string Pattern64KiB() {
  std::string pattern;
  while (pattern.size() < 64 * 1024) pattern += "(ab|c[d-f]+)\\.x*?";
  pattern.resize(64 * 1024);
  return pattern;
}

class TextRoundTripTest : public RepoTestBase, public ::testing::WithParamInterface<TextCase> {};

// The same text goes into every text column of every table: browser name and command, profile name
// and display name, rule pattern and profile id, filter name, pattern and template, and config key
// and value. The profile Id built from it must also match.
TEST_P(TextRoundTripTest, EveryTextColumnKeepsTheBytes) {
  Open();
  const std::string& text = GetParam().text;
  auto browser = NewBrowser("/opt/" + text, text);
  ASSERT_TRUE(repo_->Add(browser));
  auto profile = NewProfile(*browser, text, text);
  repo_->Add(profile);
  auto rule = NewRule(1, text, browser->Id(), RuleType::Url, text);
  ASSERT_TRUE(repo_->Add(rule));
  auto filter = NewFilter(1, text, text, text);
  repo_->Add(filter);
  repo_->Update(Config{"Key " + text, text, "string"});

  const auto browsers = repo_->GetBrowsers();
  ASSERT_EQ(browsers.size(), 1u);
  EXPECT_EQ(browsers[0]->CosmeticName, text);
  EXPECT_EQ(browsers[0]->Command, "/opt/" + text);
  const auto profiles = repo_->GetProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]->Name, text);
  EXPECT_EQ(profiles[0]->CosmeticName, text);
  EXPECT_EQ(profiles[0]->Id, browser->Id() + "-" + text);
  const auto rules = repo_->GetRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Pattern, text);
  EXPECT_EQ(rules[0]->ProfileId, text);
  // The rule is found again through the hash of a command that contains the text.
  EXPECT_EQ(repo_->GetRulesForBrowser(browser).size(), 1u);
  const auto filters = repo_->GetFilters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]->Name, text);
  EXPECT_EQ(filters[0]->Pattern, text);
  EXPECT_EQ(filters[0]->Template, text);
  EXPECT_EQ(repo_->GetConfig("Key " + text), (Config{"Key " + text, text, "string"}));

  // Stored as text of exactly these bytes, not as a blob or a changed copy.
  RawDatabase raw(DbPath());
  // typeof and the blob length of the stored value show it was stored as text of exactly
  // text.size() bytes: not a blob, and neither cut short nor re-encoded.
  SQLite::Statement query(
      raw.Database(), R"(SELECT typeof("Pattern"), length(CAST("Pattern" AS BLOB)) FROM "Rule")");
  ASSERT_TRUE(query.executeStep());
  EXPECT_EQ(query.getColumn(0).getString(), "text");
  EXPECT_EQ(query.getColumn(1).getInt64(), static_cast<std::int64_t>(text.size()));

  // The update path binds the same way.
  rule->Pattern = text + text;
  repo_->Update(rule);
  EXPECT_EQ(repo_->GetRules().at(0)->Pattern, text + text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextRoundTripTest,
    ::testing::Values(TextCase{"Quotes",
                               "It's \"quoted\", ''doubled'' and `ticked`; DROP TABLE Rule; -- \\"},
                      TextCase{"NulFreeBinary", NulFreeBytes()},
                      TextCase{"Emoji",
                               "\xF0\x9F\xA6\x8A Firefox \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC "
                               "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
                      TextCase{"WhiteSpace", " \t\r\n leading and trailing \r\n\t "},
                      TextCase{"Pattern64KiB", Pattern64KiB()}),
    [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace quenmarta
