// The SQL trace. Env::Debug reads QUENMARTA_DEBUG once per process, so each
// test runs again in a child process of this program with the variable set
// the way it needs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/data/child_process.h"
#include "infrastructure/data/migrations.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using test_support::ExpectPassesInChild;
using test_support::IsChildOfThisTest;
using test_support::NewBrowser;
using test_support::NewFilter;
using test_support::NewProfile;
using test_support::NewRule;
using test_support::RepoTestBase;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Every SQL trace message starts with this text. Traces() uses it to pick trace messages out of
// the repository's other log output, and strips it before comparing.
constexpr std::string_view kTracePrefix = "SQLite trace: ";

// Adds trace reading to the repository fixture. The fixture's logger is set to trace level and
// writes into sink_, so what reaches the sink depends only on what the repository logs.
class SqliteTraceTest : public RepoTestBase {
 protected:
  // The traced texts so far, without the prefix; anything else the trace
  // logged at another level than Debug is a failure.
  std::vector<std::string> Traces() const {
    std::vector<std::string> traces;
    for (const auto& entry : sink_->Entries()) {
      // rfind with start position 0 can only match at the very beginning, so this is a starts-with
      // test; messages without the prefix are skipped.
      if (entry.message.rfind(kTracePrefix, 0) != 0) continue;
      EXPECT_EQ(entry.level, spdlog::level::debug) << entry.message;
      traces.push_back(entry.message.substr(kTracePrefix.size()));
    }
    return traces;
  }

  // The traces logged while `operation` ran.
  template <typename Operation>
  std::vector<std::string> TracesOf(Operation operation) {
    // The sink only appends, so the traces of `operation` are those after the first `before` ones.
    // For example, 12 traces before and 13 after give a one-element slice, and an operation that
    // logs nothing gives an empty vector.
    const std::size_t before = Traces().size();
    operation();
    const auto all = Traces();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

TEST_F(SqliteTraceTest, WithDebugOnEveryStatementIsLoggedWithItsValues) {
  // In the parent process the test only starts a child with the variable set and expects it to
  // pass; the checks below run only in the child. The blanks and capitals in this value are
  // expected to still switch the trace on.
  if (!IsChildOfThisTest()) {
    ExpectPassesInChild({"QUENMARTA_DEBUG= True "});
    return;
  }
  // Open creates the repository and waits for Ready, so the migrations run while the trace is on
  // and their statements are already in the sink.
  Open();
  const auto traces = Traces();
  // Contains compares whole elements, so each migration statement must be traced with no parameter
  // lines after it.
  for (std::string_view statement : InitialMigration::Statements()) {
    EXPECT_THAT(traces, Contains("Executing: " + std::string(statement)));
  }
  // Bound parameters follow the statement one per line, as two blanks, the zero-based index, a
  // colon and the value; these two expectations differ only in parameter 0.
  EXPECT_THAT(traces,
              Contains("Executing: INSERT INTO \"Migration\" (\"Id\", \"Name\") VALUES (?, ?)\n"
                       "  0: 0\n"
                       "  1: "));
  EXPECT_THAT(traces,
              Contains("Executing: INSERT INTO \"Migration\" (\"Id\", \"Name\") VALUES (?, ?)\n"
                       "  0: 1\n"
                       "  1: "));

  // ElementsAre with one element demands exactly one trace, so Add must run a single statement;
  // the browser's Id is the value bound at index 0.
  auto browser = NewBrowser("/usr/bin/firefox", "Firefox");
  EXPECT_THAT(TracesOf([&] { repo_->Add(browser); }),
              ElementsAre("Executing: INSERT INTO \"Browser\" (\"Id\", \"CosmeticName\", "
                          "\"Type\", \"Command\") VALUES (?, ?, ?, ?)\n"
                          "  0: 92e9af2aa14025e4d9c0da080242754196a057d3\n"
                          "  1: Firefox\n"
                          "  2: Firefox\n"
                          "  3: /usr/bin/firefox"));

  // The rule's fields are traced in different forms: the pattern type as its name, the rule type
  // as a number, and the absent browser Id as an empty value.
  auto rule = NewRule(5, "a.*b", std::nullopt, RuleType::App, "p");
  EXPECT_THAT(TracesOf([&] { ASSERT_TRUE(repo_->Add(rule)); }),
              ElementsAre("Executing: INSERT INTO Rule (Priority, Pattern, PatternType, Type, "
                          "BrowserId, ProfileId) VALUES (?, ?, ?, ?, ?, ?)\n"
                          "  0: 5\n"
                          "  1: a.*b\n"
                          "  2: Regex\n"
                          "  3: 1\n"
                          "  4: \n"
                          "  5: p"));

  // Queries carry their own prefix, and a query without parameters has no lines after it.
  EXPECT_THAT(TracesOf([&] { repo_->GetRules(); }),
              ElementsAre("Executing Query: SELECT \"Id\", \"Priority\", \"Pattern\", "
                          "\"PatternType\", \"Type\", \"BrowserId\", \"ProfileId\" FROM \"Rule\" "
                          "ORDER BY rowid"));
  EXPECT_THAT(TracesOf([&] { repo_->GetConfig("IsDarkMode"); }),
              ElementsAre("Executing Query: SELECT \"Id\", \"Value\", \"Type\" FROM \"Config\" "
                          "WHERE \"Id\" = ? LIMIT 1\n"
                          "  0: IsDarkMode"));
}

TEST_F(SqliteTraceTest, WithDebugOnEachOperationTracesItsOneStatement) {
  if (!IsChildOfThisTest()) {
    ExpectPassesInChild({"QUENMARTA_DEBUG=true"});
    return;
  }
  Open();
  auto browser = NewBrowser("/usr/bin/chromium");
  auto profile = NewProfile(*browser, "Default");
  auto rule = NewRule(1, "r");
  auto filter = NewFilter(1, "f");
  // Each operation runs exactly one statement; each leaves one trace that
  // starts as shown.
  const std::vector<std::pair<std::function<void()>, std::string>> operations = {
      {[&] { repo_->Add(browser); }, "Executing: INSERT INTO \"Browser\""},
      {[&] { repo_->Update(browser); }, "Executing: INSERT INTO \"Browser\""},
      {[&] { repo_->GetBrowsers(); }, "Executing Query: SELECT \"Id\", \"CosmeticName\""},
      {[&] { repo_->Add(profile); }, "Executing: INSERT INTO \"Profile\""},
      {[&] { repo_->Update(profile); }, "Executing: UPDATE \"Profile\""},
      {[&] { repo_->GetProfiles(); }, "Executing Query: SELECT \"Id\", \"Name\""},
      {[&] { repo_->Remove(profile); }, "Executing: DELETE FROM \"Profile\""},
      {[&] { repo_->Add(rule); }, "Executing: INSERT INTO Rule"},
      {[&] { repo_->Update(rule); }, "Executing: UPDATE \"Rule\""},
      {[&] { repo_->GetRules(); }, "Executing Query: SELECT \"Id\", \"Priority\""},
      {[&] { repo_->GetRulesForBrowser(browser); }, "Executing Query: SELECT \"Id\", \"Priority\""},
      {[&] { repo_->GetRuleMaxPriority(); }, "Executing Query: SELECT \"Priority\""},
      {[&] { repo_->Remove(rule); }, "Executing: DELETE FROM \"Rule\""},
      {[&] { repo_->Add(filter); }, "Executing: INSERT INTO Filter"},
      {[&] { repo_->Update(filter); }, "Executing: INSERT OR REPLACE INTO \"Filter\""},
      {[&] { repo_->GetFilters(); }, "Executing Query: SELECT \"Id\", \"Priority\""},
      {[&] { repo_->GetFilterMaxPriority(); }, "Executing Query: SELECT \"Priority\""},
      {[&] { repo_->Remove(filter); }, "Executing: DELETE FROM \"Filter\""},
      {[&] {
         repo_->Update(Config{"k", "v", "string"});
       },
       "Executing: INSERT OR REPLACE INTO \"Config\""},
      {[&] {
         // A direct Insert on the repository's connection is traced as well, not only the
         // repository's own methods.
         repo_->Connection()->Insert(Config{"k2", "v", "string"});
       },
       "Executing: INSERT INTO \"Config\""},
      {[&] { repo_->GetConfig("k"); }, "Executing Query: SELECT \"Id\", \"Value\""},
      {[&] { repo_->Remove(browser); }, "Executing: DELETE FROM \"Browser\""},
  };
  // The operations run in list order on the same objects, so later entries rely on earlier ones:
  // the profile is updated and removed after its Add, and the browser is removed last, after the
  // profile made from it.
  for (const auto& [operation, expected] : operations) {
    SCOPED_TRACE(expected);
    // StartsWith checks only the opening of each statement, and ElementsAre with one matcher fails
    // when an operation traces no statement or more than one.
    EXPECT_THAT(TracesOf(operation), ElementsAre(StartsWith(expected)));
  }
  // Apart from the traces, no operation may have logged an error; on failure the sink's full text
  // is printed.
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();
}

TEST_F(SqliteTraceTest, WithDebugOnASecondOpeningOnlyReadsTheMigrationTable) {
  if (!IsChildOfThisTest()) {
    ExpectPassesInChild({"QUENMARTA_DEBUG=TRUE"});
    return;
  }
  Open();
  // A second repository on the file the first one already migrated; its initialisation is expected
  // to trace one query on the Migration table and no migration statement.
  auto second = NewRepo();
  EXPECT_THAT(TracesOf([&] { InitAndWait(*second, DbPath()); }),
              ElementsAre("Executing Query: SELECT \"Id\" FROM \"Migration\""));
}

// Debug off: set to something other than true, or not set at all.
class SqliteTraceOffTest : public SqliteTraceTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(SqliteTraceOffTest, NothingIsTraced) {
  if (!IsChildOfThisTest()) {
    // GetParam() is the environment change for the child: either an assignment, or the bare name,
    // which is the case named Unset.
    ExpectPassesInChild({GetParam()});
    return;
  }
  Open();
  repo_->Add(NewRule(1, "r"));
  repo_->GetRules();
  // A statement and a query both ran, yet no message carries the trace prefix.
  EXPECT_THAT(Traces(), IsEmpty());
  // The logger itself lets Debug through: the trace is simply not on.
  EXPECT_TRUE(logger_->should_log(spdlog::level::debug));
}

// The name generator turns each parameter into a test name made only of letters, since gtest names
// may not contain '='; any value other than the two matched ones is named One.
INSTANTIATE_TEST_SUITE_P(Variable, SqliteTraceOffTest,
                         ::testing::Values("QUENMARTA_DEBUG=false", "QUENMARTA_DEBUG=1",
                                           "QUENMARTA_DEBUG"),
                         [](const auto& test_case) {
                           const std::string& change = test_case.param;
                           if (change == "QUENMARTA_DEBUG") return std::string("Unset");
                           return change == "QUENMARTA_DEBUG=false" ? std::string("False")
                                                                    : std::string("One");
                         });

}  // namespace
}  // namespace quenmarta
