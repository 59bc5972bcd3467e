#include <SQLiteCpp/Database.h>
#include <spdlog/sinks/ostream_sink.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include "application/env.h"
#include "application/settable_time.h"
#include "application/settings.h"
#include "application/url_launcher.h"
#include "ui/viewmodels/design_time_composition.h"
#include "ui/viewmodels/main_view_model.h"
#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/theme.h"
#include "ui/viewmodels/window_graph.h"
#include "ui_test_support.h"

using namespace quenmarta;
using namespace quenmarta::ui;
using namespace quenmarta::ui::testing;

namespace {

// The desktop's default-browser role must not be touched by tests: this one
// answers from a flag and counts the questions.
class FakeRole final : public ISetsDefaultBrowser {
 public:
  std::future<bool> SetAsDefault() override { return Tasks::FromResult(true); }
  std::future<void> ToggleDefault() override {
    {
      std::lock_guard lock(mutex);
      if (!failure.empty()) {
        return Tasks::FromException(std::make_exception_ptr(std::runtime_error(failure)));
      }
    }
    is_default = !is_default.load();
    return Tasks::Completed();
  }
  void Fail(std::string reason) {
    std::lock_guard lock(mutex);
    failure = std::move(reason);
  }
  std::future<bool> IsDefaultAsync() override {
    ++checks;
    return Tasks::FromResult(is_default.load());
  }
  std::atomic<bool> is_default{false};
  std::atomic<int> checks{0};
  std::mutex mutex;
  // When set, a toggle fails with it.
  std::string failure;
};

// Answers previews after a delay that depends on the URL, so that answers
// arrive out of order; records launches instead of opening browsers.
class SlowLauncher final : public ILaunchesUrls {
 public:
  std::future<void> LaunchAsync(std::vector<std::string> urls) override {
    std::lock_guard lock(mutex);
    launched.push_back(urls);
    return Tasks::Completed();
  }
  std::future<LaunchMatch> GetMatchAsync(std::string url, std::string) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(url.size() == 1 ? 150 : 0));
    auto browser = std::make_shared<Browser>("for " + url, BrowserType::Custom, "/bin/" + url);
    return Tasks::FromResult(LaunchMatch{Rule::Default(), browser, nullptr});
  }
  std::mutex mutex;
  std::vector<std::vector<std::string>> launched;
};

using quenmarta::test_support::SettableTime;

// Fails every launch, as a launcher whose browser cannot start does.
class FailingLauncher final : public ILaunchesUrls {
 public:
  std::future<void> LaunchAsync(std::vector<std::string>) override {
    throw std::runtime_error("no browser could start");
  }
  std::future<LaunchMatch> GetMatchAsync(std::string, std::string) override {
    return Tasks::FromResult(LaunchMatch{Rule::Default(), Browser::Unknown(), nullptr});
  }
};

// The process's logger, written to a text the test reads, for as long as
// it lives; the previous logger comes back afterwards.
class CapturedLog {
 public:
  CapturedLog()
      : previous_(Env::Logger()),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_(std::make_shared<spdlog::logger>("ViewModelsTest", sink_)) {
    sink_->set_pattern("[%l] %v");
    Env::SetLogger(logger_);
  }
  ~CapturedLog() { Env::SetLogger(previous_); }
  std::string Text() {
    logger_->flush();
    std::lock_guard lock(mutex_);
    return stream_.str();
  }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::mutex mutex_;
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

BrowserPtr NewBrowser(const std::string& name) {
  return std::make_shared<Browser>(name, BrowserType::Custom, "/usr/bin/" + name);
}

RulePtr NewRule(int priority, const std::string& pattern, const BrowserPtr& browser) {
  return std::make_shared<Rule>(0, priority, pattern, PatternType::Glob, RuleType::Url,
                                browser->Id(), std::nullopt);
}

std::vector<std::pair<std::string, int>> StoredRules(IRepo& repo) {
  auto rules = OffMain([&] { return repo.GetRules(); });
  std::vector<std::pair<std::string, int>> result;
  for (const auto& rule : rules) result.emplace_back(rule->Pattern, rule->Priority);
  std::sort(result.begin(), result.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return result;
}

QStringList Patterns(const RuleListModel& list) {
  QStringList patterns;
  for (int i = 0; i < list.Count(); ++i) patterns << list.At(i)->Pattern();
  return patterns;
}

}  // namespace

class ViewModelsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Watchdog> watchdog_;
  std::unique_ptr<TestRepo> db_;
  BrowserPtr firefox_;

  template <typename VM>
  bool Idle(VM& vm) {
    return Eventually([&] { return vm.PendingWork() == 0; }) &&
           (QCoreApplication::processEvents(), true);
  }

  // Rules A (3), B (2) and the catch-all, over one browser.
  void SeedRules() {
    firefox_ = NewBrowser("firefox");
    OffMain([this] {
      db_->repo->Add(firefox_);
      db_->repo->Add(NewRule(3, "A", firefox_));
      db_->repo->Add(NewRule(2, "B", firefox_));
      db_->repo->Add(Rule::CatchAll(firefox_->Id()));
    });
  }

  // Runs `sql` on the database file over a connection of its own, as
  // another program (or an older version) would.
  void Sql(const std::string& sql) {
    SQLite::Database db((db_->folder / "app.db").string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }

  // The rows `sql` reads over a connection of its own, as a new process
  // reads the file.
  QStringList StoredRows(const std::string& sql) {
    SQLite::Database db((db_->folder / "app.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, sql);
    QStringList rows;
    while (query.executeStep()) rows << QString::fromStdString(query.getColumn(0).getString());
    return rows;
  }

  std::unique_ptr<RuleViewModel> LoadedRules() {
    auto rules = std::make_unique<RuleViewModel>(db_->repo, db_->events);
    rules->SetReloadDelay(std::chrono::milliseconds(0));
    rules->Init();
    [&] { QVERIFY(Eventually([&] { return rules->LoadCount() >= 1; })); }();
    return rules;
  }

 private slots:
  void init() {
    db_ = std::make_unique<TestRepo>();
    db_->Open();
    watchdog_ = std::make_unique<Watchdog>();
    watchdog_->Arm();
  }
  void cleanup() {
    watchdog_->Disarm();
    watchdog_.reset();
    // Let the pool finish what the test left before the database goes.
    QTest::qWait(20);
    db_.reset();
  }

  void TheListsLoadWhenMadeLongAfterTheDatabaseBecameReady() {
    // The window may be built well after the database became ready (a slow
    // start, a window opened later): past the replay of Ready, the lists
    // still load.
    const DateTime created = DbEvent::Ready::Instance().Created;
    auto clock = std::make_shared<SettableTime>(created);
    db_ = std::make_unique<TestRepo>(clock);
    db_->Open();
    SeedRules();
    OffMain([this] {
      db_->repo->Add(std::make_shared<Filter>(0, 1, true, "f", "x", PatternType::StartsWith, ""));
    });
    clock->Set(created + std::chrono::seconds(11));

    RuleViewModel rules(db_->repo, db_->events);
    rules.Init();
    FilterViewModel filters(db_->repo, db_->events);
    filters.Init();
    BrowserPrefViewModel browsers(db_->repo, db_->events);
    QVERIFY(Eventually([&] {
      return rules.LoadCount() >= 1 && filters.LoadCount() >= 1 && browsers.LoadCount() >= 1;
    }));
    QCOMPARE(Patterns(*rules.Items()), QStringList({"A", "B", ".*"}));
    QCOMPARE(filters.Items()->Count(), 1);
    QCOMPARE(browsers.Items()->Count(), 1);
    QVERIFY(Idle(rules) && Idle(filters) && Idle(browsers));
    QCOMPARE(rules.LoadCount(), 1);
  }

  void TheRulesLoadByPriorityWithTheCatchAllLast() {
    SeedRules();
    auto rules = LoadedRules();
    QAbstractItemModelTester tester(rules->Items(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A", "B", ".*"}));
    QCOMPARE(rules->Items()->At(0)->BrowserName(), QString("firefox"));
    QVERIFY(!rules->HaveSelection());
  }

  void PromoteAndDemoteMoveThePriorities_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("promote");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("last");
    QTest::newRow("promote B") << "B" << true << QStringList{"B", "A", ".*"} << true << false;
    QTest::newRow("demote A") << "A" << false << QStringList{"B", "A", ".*"} << false << true;
    QTest::newRow("demote B above the catch-all")
        << "B" << false << QStringList{"A", "B", ".*"} << false << true;
    QTest::newRow("promote A at the top")
        << "A" << true << QStringList{"A", "B", ".*"} << true << false;
    QTest::newRow("promote the catch-all")
        << ".*" << true << QStringList{"A", "B", ".*"} << false << false;
  }
  void PromoteAndDemoteMoveThePriorities() {
    QFETCH(QString, selected);
    QFETCH(bool, promote);
    QFETCH(QStringList, order);
    QFETCH(bool, first);
    QFETCH(bool, last);
    SeedRules();
    auto rules = LoadedRules();
    QAbstractItemModelTester tester(rules->Items(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto* item = rules->Items()->At(static_cast<int>(Patterns(*rules->Items()).indexOf(selected)));
    rules->SetSelection(item);
    QCOMPARE(rules->IsSelectionCatchAll(), selected == ".*");
    promote ? rules->handlePromoteClicked() : rules->handleDemoteClicked();
    QCOMPARE(Patterns(*rules->Items()), order);
    QCOMPARE(rules->Selection(), item);
    QCOMPARE(rules->SelectionIsFirst(), first);
    QCOMPARE(rules->SelectionIsLast(), last);
    QVERIFY(Idle(*rules));
    std::vector<std::pair<std::string, int>> expected;
    const int priorities[] = {3, 2, Rule::kCatchAllPriority};
    for (int i = 0; i < 3; ++i) expected.emplace_back(order[i].toStdString(), priorities[i]);
    QCOMPARE(StoredRules(*db_->repo), expected);
  }

  void AddedRulesTakeTheNextPriorityAndShowOnce_data() {
    QTest::addColumn<bool>("only_catch_all");
    QTest::addColumn<int>("priority");
    QTest::newRow("only the catch-all") << true << 1;
    QTest::newRow("highest 3") << false << 4;
  }
  void AddedRulesTakeTheNextPriorityAndShowOnce() {
    QFETCH(bool, only_catch_all);
    QFETCH(int, priority);
    firefox_ = NewBrowser("firefox");
    OffMain([&] {
      db_->repo->Add(firefox_);
      db_->repo->Add(Rule::CatchAll(firefox_->Id()));
      if (!only_catch_all) db_->repo->Add(NewRule(3, "A", firefox_));
    });
    auto rules = LoadedRules();
    QAbstractItemModelTester tester(rules->Items(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    rules->handleBeginAddClicked();
    QVERIFY(rules->IsAdding());
    ObservableRule* to_add = rules->ToAdd();
    // The same pattern as a listed rule: still a rule of its own.
    to_add->SetPattern(only_catch_all ? "new" : "A");
    to_add->selectBrowserAt(0);
    rules->handleConfirmAddClicked();
    QVERIFY(!rules->IsAdding());
    QVERIFY(Eventually([&] { return rules->ToAdd() != to_add; }));
    QCOMPARE(rules->Items()->Count(), only_catch_all ? 2 : 3);
    QCOMPARE(rules->Items()->At(0)->Priority(), priority);
    QVERIFY(rules->Items()->At(0)->Id() != 0);
    QCOMPARE(StoredRules(*db_->repo).front().second, priority);
  }

  void BrowserAndProfileEventsReloadOnceKeepingTheSelection() {
    SeedRules();
    auto rules = LoadedRules();
    rules->SetReloadDelay(std::chrono::milliseconds(100));
    QVERIFY(Idle(*rules));
    const int loads = rules->LoadCount();
    rules->SetSelection(rules->Items()->At(1));
    const int selected_id = rules->Selection()->Id();
    rules->Selection()->Editor()->show();
    rules->Selection()->Editor()->SetUserText("B edited");
    std::vector<ProfilePtr> profiles;
    for (int i = 0; i < 20; ++i) {
      profiles.push_back(std::make_shared<Profile>("p" + std::to_string(i), "P", firefox_->Id()));
    }
    // A synchronisation: 20 profiles added, then renamed.
    OffMain([&] {
      db_->repo->Add(profiles);
      for (auto& profile : profiles) profile->CosmeticName = "Renamed";
      db_->repo->Update(profiles);
    });
    QVERIFY(Eventually([&] { return rules->LoadCount() > loads; }));
    QTest::qWait(250);
    QCOMPARE(rules->LoadCount(), loads + 1);
    QCOMPARE(rules->Selection()->Id(), selected_id);
    QCOMPARE(rules->Items()->indexOf(rules->Selection()), 1);
    QVERIFY(rules->Selection()->Editor()->IsEditing());
    QCOMPARE(rules->Selection()->Editor()->UserText(), QString("B edited"));
    QCOMPARE(rules->Selection()->ProfileNames().size(), 20);
  }

  void TheSelectionFollowsTheMatchOnlyWhenTheTextChanges() {
    firefox_ = NewBrowser("firefox");
    OffMain([this] {
      db_->repo->Add(firefox_);
      db_->repo->Add(NewRule(3, "*a.example*", firefox_));
      db_->repo->Add(NewRule(2, "*b.example*", firefox_));
      db_->repo->Add(Rule::CatchAll(firefox_->Id()));
    });
    auto null_logger = std::make_shared<spdlog::logger>(
        "UrlLauncher", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto launcher = std::make_shared<UrlLauncher>(db_->repo, nullptr, nullptr, nullptr, db_->events,
                                                  null_logger);
    WindowServices services{db_->events, db_->repo, [&] { return launcher; },
                            [] { return std::make_shared<FakeRole>(); },
                            [] { return std::make_shared<EmptySystemSyncService>(); }};
    auto main = BuildMainViewModel(services);
    RuleViewModel* rules = main->Rules();
    rules->SetReloadDelay(std::chrono::milliseconds(0));
    QVERIFY(Eventually([&] { return rules->LoadCount() >= 1; }));
    // Waits for the previews that a change started to be shown.
    auto settle = [&] {
      QVERIFY(Idle(*rules));
      QTest::qWait(200);
      QVERIFY(Idle(*rules));
    };
    main->SetLaunchUrl("https://a.example/x");
    QVERIFY(Eventually([&] { return rules->Selection()->Pattern() == "*a.example*"; }));
    // The user selects B and moves it up: the preview follows the edit, the
    // selection stays on B.
    ObservableRule* b = rules->Items()->At(1);
    rules->SetSelection(b);
    rules->handlePromoteClicked();
    settle();
    QCOMPARE(rules->Selection(), b);
    QCOMPARE(rules->Items()->indexOf(b), 0);
    b->SetType(RuleType::App);
    b->SetType(RuleType::Url);
    settle();
    QCOMPARE(rules->Selection(), b);
    // An empty bar (the no-match answer) selects nothing.
    main->SetLaunchUrl("");
    settle();
    QCOMPARE(rules->Selection(), b);
    QVERIFY(rules->HaveSelection());
    rules->handleDeleteClicked();
    settle();
    QCOMPARE(StoredRules(*db_->repo), (std::vector<std::pair<std::string, int>>{
                                          {"*a.example*", 2}, {".*", Rule::kCatchAllPriority}}));
    // The deleted rule is no selection: the buttons have nothing to act on.
    QVERIFY(!rules->HaveSelection());
    QVERIFY(!rules->SelectionIsFirst() && !rules->SelectionIsLast());
    // A new text selects its rule again.
    main->SetLaunchUrl("https://b.example/");
    QVERIFY(Eventually([&] { return rules->Selection()->Pattern() == ".*"; }));
    QVERIFY(rules->HaveSelection());
    main.reset();
  }

  void APromoteWritesBothPrioritiesTogetherAndPartsATie() {
    // Two rules that share a priority, as a write cut short could leave.
    firefox_ = NewBrowser("firefox");
    OffMain([this] {
      db_->repo->Add(firefox_);
      db_->repo->Add(NewRule(2, "A", firefox_));
      db_->repo->Add(NewRule(2, "B", firefox_));
      db_->repo->Add(NewRule(1, "C", firefox_));
      db_->repo->Add(Rule::CatchAll(firefox_->Id()));
    });
    auto rules = LoadedRules();
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A", "B", "C", ".*"}));
    // What the store holds when it announces the first changed rule.
    std::mutex mutex;
    std::vector<std::vector<std::pair<std::string, int>>> seen;
    auto subscription = db_->events->Subscribe<RuleEvent::Updated>([&](const RuleEvent::Updated&) {
      auto stored = StoredRules(*db_->repo);
      std::lock_guard lock(mutex);
      seen.push_back(std::move(stored));
    });
    rules->SetSelection(rules->Items()->At(1));
    rules->handlePromoteClicked();
    QVERIFY(Idle(*rules));
    QCOMPARE(Patterns(*rules->Items()), QStringList({"B", "A", "C", ".*"}));
    const std::vector<std::pair<std::string, int>> expected = {
        {"B", 3}, {"A", 2}, {"C", 1}, {".*", Rule::kCatchAllPriority}};
    QCOMPARE(StoredRules(*db_->repo), expected);
    {
      std::lock_guard lock(mutex);
      QCOMPARE(seen.size(), std::size_t(2));
      QCOMPARE(seen.front(), expected);
    }
    // The order holds after a reload, and the pair moves back again.
    rules->LoadAsync();
    QVERIFY(Eventually([&] { return rules->LoadCount() >= 2; }));
    QCOMPARE(Patterns(*rules->Items()), QStringList({"B", "A", "C", ".*"}));
    rules->SetSelection(rules->Items()->At(1));
    rules->handlePromoteClicked();
    QVERIFY(Idle(*rules));
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A", "B", "C", ".*"}));
    QCOMPARE(StoredRules(*db_->repo).front(), (std::pair<std::string, int>{"A", 3}));
  }

  void AFilterDeletedRightAfterConfirmStaysDeleted() {
    FilterViewModel filters(db_->repo, db_->events);
    filters.Init();
    QVERIFY(Eventually([&] { return filters.LoadCount() == 1; }));
    filters.handleBeginAddClicked();
    ObservableFilter* added = filters.ToAdd();
    added->SetName("F");
    added->SetUserText("x");
    added->SetTemplate("y");
    filters.handleConfirmAddClicked();
    // Deleted before the add has been stored.
    filters.SetSelection(added);
    QCOMPARE(added->Id(), 0);
    filters.handleDeleteClicked();
    QCOMPARE(filters.Items()->Count(), 0);
    QVERIFY(Idle(filters));
    QTest::qWait(50);
    QVERIFY(Idle(filters));
    QCOMPARE(OffMain([&] { return db_->repo->GetFilters(); }).size(), std::size_t(0));
    filters.LoadAsync();
    QVERIFY(Eventually([&] { return filters.LoadCount() == 2; }));
    QCOMPARE(filters.Items()->Count(), 0);
  }

  void FailedWritesAreLoggedAndShownUntilAStoreSucceeds() {
    CapturedLog log;
    SeedRules();
    auto rules = LoadedRules();
    QSignalSpy not_saved(rules.get(), &RuleViewModel::notSavedChanged);
    QVERIFY(!rules->NotSaved());
    // The store refuses every change of a rule, as a full disk does.
    Sql("CREATE TRIGGER refuse BEFORE UPDATE ON Rule BEGIN SELECT RAISE(ABORT, 'disk is full'); "
        "END;");
    ObservableRule* a = rules->Items()->At(0);
    a->SetPattern("A edited");
    QVERIFY(Idle(*rules));
    QVERIFY(rules->NotSaved());
    const std::string text = log.Text();
    QVERIFY2(text.find("[error] Storing rule " + std::to_string(a->Id()) + " failed") !=
                 std::string::npos,
             text.c_str());
    QVERIFY2(text.find("disk is full") != std::string::npos, text.c_str());
    // The next store that succeeds clears the message.
    Sql("DROP TRIGGER refuse;");
    a->SetPattern("A edited again");
    QVERIFY(Idle(*rules));
    QVERIFY(!rules->NotSaved());
    QCOMPARE(not_saved.count(), 2);
    QCOMPARE(StoredRules(*db_->repo).front().first, std::string("A edited again"));
    // A command that fails on the pool is logged too.
    WindowServices services{db_->events, db_->repo,
                            [] { return std::make_shared<FailingLauncher>(); },
                            [] { return std::make_shared<FakeRole>(); },
                            [] { return std::make_shared<EmptySystemSyncService>(); }};
    auto main = BuildMainViewModel(services);
    main->SetLaunchUrl("https://example.org");
    main->handleLaunchClicked();
    QVERIFY(Eventually([&] {
      const std::string now = log.Text();
      return now.find("[error] Launching a link failed") != std::string::npos &&
             now.find("no browser could start") != std::string::npos;
    }));
    main.reset();
  }

  void ARuleOfAnUnknownTypeIsLeftOutOfTheList_data() {
    QTest::addColumn<QString>("type");
    QTest::newRow("a word") << "Foo";
    QTest::newRow("a number no kind has") << "7";
    QTest::newRow("a negative number") << "-1";
  }

  void ARuleOfAnUnknownTypeIsLeftOutOfTheList() {
    QFETCH(QString, type);
    SeedRules();
    Sql("UPDATE Rule SET Type = '" + type.toStdString() + "' WHERE Pattern = 'B';");
    auto rules = LoadedRules();
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A", ".*"}));
    rules->LoadAsync();
    QVERIFY(Eventually([&] { return rules->LoadCount() >= 2; }));
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A", ".*"}));
  }

  void ALoadThatReadTheStoreBeforeAnEditDoesNotRevertIt() {
    SeedRules();
    auto rules = LoadedRules();
    const int loads = rules->LoadCount();
    rules->LoadAsync();
    // The load has read the store; its answer waits for the main thread,
    // which this test keeps busy until an edit is queued.
    QElapsedTimer waited;
    waited.start();
    while (rules->PendingWork() != 0 && waited.elapsed() < 5000) std::this_thread::yield();
    QCOMPARE(rules->PendingWork(), std::size_t(0));
    QCOMPARE(rules->LoadCount(), loads);
    rules->Items()->At(0)->SetPattern("A edited");
    QVERIFY(Eventually([&] { return rules->LoadCount() > loads; }));
    QVERIFY(Idle(*rules));
    QCOMPARE(Patterns(*rules->Items()), QStringList({"A edited", "B", ".*"}));
    QCOMPARE(StoredRules(*db_->repo).front().first, std::string("A edited"));
  }

  // The window's graph takes the build's web site, written as the window
  // joins its page paths to it, and whether the build updates itself.
  void TheGraphTakesTheWebSiteAndWhetherTheBuildUpdatesItself_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("updates");
    QTest::newRow("an address") << "https://www.example.org"
                                << "https://www.example.org" << true;
    QTest::newRow("with a slash and spaces") << " https://www.example.org/ \t"
                                             << "https://www.example.org" << false;
    QTest::newRow("a path") << "https://example.org/quenmarta//"
                            << "https://example.org/quenmarta" << true;
    QTest::newRow("none") << ""
                          << "" << false;
    QTest::newRow("blank") << " \t "
                           << "" << true;
  }

  void TheGraphTakesTheWebSiteAndWhetherTheBuildUpdatesItself() {
    QFETCH(QString, site);
    QFETCH(QString, address);
    QFETCH(bool, updates);
    WindowServices services{db_->events, db_->repo,
                            [] { return std::make_shared<FailingLauncher>(); },
                            [] { return std::make_shared<FakeRole>(); },
                            [] { return std::make_shared<EmptySystemSyncService>(); }};
    services.web_site = site.toStdString();
    services.updates_built_in = updates;
    auto main = BuildMainViewModel(services);
    QCOMPARE(main->WebSite(), address);
    QCOMPARE(main->property("webSite").toString(), address);
    QCOMPARE(main->Settings()->property("updatesBuiltIn").toBool(), updates);
    main.reset();
  }

  // One added by another window, as its event tells it.
  void AnAddedRuleOfAnUnknownTypeIsLeftOutOfTheList() {
    SeedRules();
    auto rules = LoadedRules();
    auto numbered = std::make_shared<Rule>(0, 50, "numbered", PatternType::Contains,
                                           static_cast<RuleType>(7), std::nullopt, std::nullopt);
    auto known = std::make_shared<Rule>(0, 40, "known", PatternType::Contains, RuleType::Url,
                                        std::nullopt, std::nullopt);
    OffMain([&] {
      db_->repo->Add(numbered);
      db_->repo->Add(known);
    });
    QVERIFY(Eventually([&] { return Patterns(*rules->Items()).contains("known"); }));
    QVERIFY(!Patterns(*rules->Items()).contains("numbered"));
  }

  void TheLastOfManyQuickEditsIsStored() {
    SeedRules();
    auto rules = LoadedRules();
    ObservableRule* rule = rules->Items()->At(0);
    for (int i = 0; i < 200; ++i) rule->SetPattern("typed " + QString::number(i));
    QVERIFY(Idle(*rules));
    QCOMPARE(StoredRules(*db_->repo).front().first, std::string("typed 199"));
  }

  void AMatchedRuleIsSelectedByIdAndNoMatchSelectsNothing() {
    SeedRules();
    auto rules = LoadedRules();
    auto stored = OffMain([&] { return db_->repo->GetRules(); });
    RulePtr b = *std::find_if(stored.begin(), stored.end(),
                              [](const RulePtr& r) { return r->Pattern == "B"; });
    rules->SelectMatched(b->Id);
    QCOMPARE(rules->Selection()->Id(), b->Id);
    QCOMPARE(rules->Items()->indexOf(rules->Selection()), 1);
    rules->SelectMatched(0);
    QCOMPARE(rules->Selection()->Id(), b->Id);
  }

  void FiltersShowInTheOrderTheyApplyAndMoveTogether() {
    OffMain([&] {
      db_->repo->Add(std::make_shared<Filter>(0, 4, true, "F2", "b", PatternType::Glob, "$1"));
      db_->repo->Add(std::make_shared<Filter>(0, 5, true, "F1", "a", PatternType::Glob, "$1"));
    });
    FilterViewModel filters(db_->repo, db_->events);
    QAbstractItemModelTester tester(filters.Items(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    filters.Init();
    QVERIFY(Eventually([&] { return filters.LoadCount() == 1; }));
    QCOMPARE(filters.Items()->At(0)->Name(), QString("F1"));
    filters.SetSelection(filters.Items()->At(0));
    filters.handleDemoteClicked();
    QCOMPARE(filters.Items()->At(0)->Name(), QString("F2"));
    QCOMPARE(filters.Items()->At(1)->Priority(), 4);
    QVERIFY(filters.SelectionIsLast());
    // Adding shows the new filter once, at the top, with the next priority.
    filters.handleBeginAddClicked();
    ObservableFilter* added = filters.ToAdd();
    added->SetName("F3");
    added->SetUserText("c");
    added->SetTemplate("$1");
    filters.handleConfirmAddClicked();
    QVERIFY(Eventually([&] { return added->Id() != 0; }));
    QVERIFY(Idle(filters));
    QCOMPARE(filters.Items()->Count(), 3);
    QCOMPARE(filters.Items()->At(0), added);
    QCOMPARE(added->Priority(), 6);
    auto stored = OffMain([&] { return db_->repo->GetFilters(); });
    std::map<std::string, int> priorities;
    for (const auto& filter : stored) priorities[filter->Name] = filter->Priority;
    QCOMPARE(priorities, (std::map<std::string, int>{{"F1", 4}, {"F2", 5}, {"F3", 6}}));
  }

  // Each list: two items added in one session, the first edited and moved
  // after its add was stored, the second deleted. The database, read as a
  // new process reads it, holds exactly what the window shows.
  void AFilterAddedThenEditedMovedAndDeletedIsStoredAsShown() {
    OffMain([&] {
      db_->repo->Add(std::make_shared<Filter>(0, 5, true, "F1", "a", PatternType::Glob, "$1"));
    });
    FilterViewModel filters(db_->repo, db_->events);
    filters.Init();
    QVERIFY(Eventually([&] { return filters.LoadCount() == 1; }));
    auto add = [&](const QString& name) {
      filters.handleBeginAddClicked();
      ObservableFilter* added = filters.ToAdd();
      added->SetName(name);
      added->SetUserText("x");
      added->SetTemplate("y");
      filters.handleConfirmAddClicked();
      return added;
    };
    ObservableFilter* first = add("N1");
    QVERIFY(Eventually([&] { return first->Id() != 0; }));
    ObservableFilter* second = add("N2");
    QVERIFY(Eventually([&] { return second->Id() != 0; }));
    QVERIFY(Idle(filters));
    first->SetName("N1 edited");
    first->SetTemplate("z");
    filters.SetSelection(first);
    filters.handleDemoteClicked();
    filters.SetSelection(second);
    filters.handleDeleteClicked();
    QVERIFY(Idle(filters));

    QStringList shown;
    for (int i = 0; i < filters.Items()->Count(); ++i) {
      const ObservableFilter* filter = filters.Items()->At(i);
      shown << QString("%1 %2 %3 %4")
                   .arg(filter->Name(), filter->UserText(), filter->Template())
                   .arg(filter->Priority());
    }
    QCOMPARE(shown, QStringList({"F1 a $1 6", "N1 edited x z 5"}));
    QCOMPARE(StoredRows("SELECT Name || ' ' || Pattern || ' ' || Template || ' ' || Priority "
                        "FROM Filter ORDER BY Priority DESC"),
             shown);
  }

  void ARuleAddedThenEditedMovedAndDeletedIsStoredAsShown() {
    SeedRules();
    auto rules = LoadedRules();
    auto add = [&](const QString& pattern) {
      rules->handleBeginAddClicked();
      ObservableRule* to_add = rules->ToAdd();
      to_add->SetPattern(pattern);
      to_add->selectBrowserAt(0);
      rules->handleConfirmAddClicked();
      return to_add;
    };
    auto listed = [&](const QString& pattern) {
      const int row = static_cast<int>(Patterns(*rules->Items()).indexOf(pattern));
      return row < 0 ? nullptr : rules->Items()->At(row);
    };
    add("N1");
    QVERIFY(Eventually([&] { return listed("N1") != nullptr; }));
    add("N2");
    QVERIFY(Eventually([&] { return listed("N2") != nullptr; }));
    QVERIFY(Idle(*rules));
    ObservableRule* first = listed("N1");
    first->SetPattern("N1 edited");
    rules->SetSelection(first);
    rules->handleDemoteClicked();
    rules->SetSelection(listed("N2"));
    rules->handleDeleteClicked();
    QVERIFY(Idle(*rules));

    QStringList shown;
    for (int i = 0; i < rules->Items()->Count(); ++i) {
      shown << QString("%1 %2")
                   .arg(rules->Items()->At(i)->Pattern())
                   .arg(rules->Items()->At(i)->Priority());
    }
    QCOMPARE(shown, QStringList({"A 4", "N1 edited 3", "B 2",
                                 QString(".* %1").arg(Rule::kCatchAllPriority)}));
    QCOMPARE(StoredRows("SELECT Pattern || ' ' || Priority FROM Rule ORDER BY Priority DESC"),
             shown);
  }

  void AnAppAddedThenEditedAndDeletedIsStoredAsShown() {
    firefox_ = NewBrowser("firefox");
    OffMain([&] { db_->repo->Add(firefox_); });
    BrowserPrefViewModel apps(db_->repo, db_->events);
    QVERIFY(Eventually([&] { return apps.LoadCount() == 1; }));
    auto add = [&](const QString& name) {
      apps.handleBeginAddClicked();
      ObservableBrowser* to_add = apps.ToAdd();
      to_add->SetCosmeticName(name);
      to_add->SetCommand("/opt/" + name);
      apps.handleConfirmAddClicked();
    };
    auto listed = [&](const QString& name) -> ObservableBrowser* {
      for (int i = 0; i < apps.Items()->Count(); ++i) {
        if (apps.Items()->At(i)->CosmeticName() == name) return apps.Items()->At(i);
      }
      return nullptr;
    };
    add("App1");
    QVERIFY(Eventually([&] { return listed("App1") != nullptr; }));
    add("App2");
    QVERIFY(Eventually([&] { return listed("App2") != nullptr; }));
    QVERIFY(Idle(apps));
    listed("App1")->SetCosmeticName("App1 edited");
    apps.SetSelection(listed("App2"));
    apps.handleDeleteClicked();
    QVERIFY(Idle(apps));

    QStringList shown;
    for (int i = 0; i < apps.Items()->Count(); ++i) {
      shown << apps.Items()->At(i)->CosmeticName() + " " + apps.Items()->At(i)->Command();
    }
    shown.sort();
    QCOMPARE(shown, QStringList({"App1 edited /opt/App1", "firefox /usr/bin/firefox"}));
    QStringList stored = StoredRows("SELECT CosmeticName || ' ' || Command FROM Browser");
    stored.sort();
    QCOMPARE(stored, shown);
  }

  void DeletingTheOnlyAppHandsItsRulesToAStoredUnknownBrowser() {
    firefox_ = NewBrowser("firefox");
    OffMain([&] {
      db_->repo->Add(firefox_);
      db_->repo->Add(NewRule(3, "A", firefox_));
    });
    BrowserPrefViewModel apps(db_->repo, db_->events);
    QAbstractItemModelTester tester(apps.Items(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(Eventually([&] { return apps.LoadCount() == 1; }));
    QVERIFY(!apps.HaveSelection());
    apps.SetSelection(apps.Items()->At(0));
    QVERIFY(apps.HaveSelection());
    QVERIFY(!apps.Selection()->CanSetCommand());
    apps.handleDeleteClicked();
    QVERIFY(Idle(apps));
    const std::string unknown_id = Browser::Unknown()->Id();
    auto rules = OffMain([&] { return db_->repo->GetRules(); });
    QCOMPARE(rules.size(), std::size_t(1));
    QCOMPARE(rules[0]->BrowserId, std::optional<std::string>(unknown_id));
    auto browsers = OffMain([&] { return db_->repo->GetBrowsers(); });
    QCOMPARE(browsers.size(), std::size_t(1));
    QCOMPARE(browsers[0]->Type, BrowserType::Unknown);
    // The stored Unknown browser is listed but cannot be selected.
    QVERIFY(Eventually([&] { return apps.Items()->Count() == 1; }));
    apps.SetSelection(apps.Items()->At(0));
    QVERIFY(!apps.HaveSelection());
  }

  void AnAddedAppIsStoredAsCustomWithAFixedCommand() {
    BrowserPrefViewModel apps(db_->repo, db_->events);
    QVERIFY(Eventually([&] { return apps.LoadCount() == 1; }));
    apps.handleBeginAddClicked();
    apps.ToAdd()->SetCosmeticName("Editor");
    apps.ToAdd()->SetCommand("/usr/bin/ed");
    QVERIFY(apps.ToAdd()->IsValid());
    apps.handleConfirmAddClicked();
    QVERIFY(Eventually([&] { return apps.Items()->Count() == 1; }));
    ObservableBrowser* listed = apps.Items()->At(0);
    QCOMPARE(listed->Type(), BrowserType::Custom);
    QVERIFY(!listed->CanSetCommand());
    QCOMPARE(listed->Id().toStdString(), NewBrowser("ed")->Id());
    listed->SetCosmeticName("Ed");
    QVERIFY(Idle(apps));
    auto browsers = OffMain([&] { return db_->repo->GetBrowsers(); });
    QCOMPARE(browsers.at(0)->CosmeticName, std::string("Ed"));
  }

  // The start-up may ask before the window's view models exist, and a
  // question asked later reaches them too; an answer closes it once.
  void TheDefaultBrowserQuestionReachesTheWindowWhenEverItIsAsked() {
    for (const bool asked_first : {true, false}) {
      auto question = std::make_shared<DefaultBrowserQuestion>();
      int registrations = 0;
      if (asked_first) question->Ask([&registrations] { ++registrations; });
      WindowServices services{db_->events,
                              db_->repo,
                              [] { return std::make_shared<EmptyLaunchService>(); },
                              [] { return std::make_shared<FakeRole>(); },
                              [] { return std::make_shared<EmptySystemSyncService>(); },
                              {},
                              question};
      auto main = BuildMainViewModel(services);
      DefaultBrowserQuestionViewModel* vm = main->DefaultBrowserQuestion();
      QSignalSpy changed(vm, &DefaultBrowserQuestionViewModel::isOpenChanged);
      QCOMPARE(vm->IsOpen(), asked_first);
      if (!asked_first) {
        // Asked from the worker pool, as the start-up does.
        std::thread([&] { question->Ask([&registrations] { ++registrations; }); }).join();
        QVERIFY(Eventually([&] { return vm->IsOpen(); }));
        QCOMPARE(changed.count(), 1);
      }
      vm->answer(true);
      QVERIFY(!vm->IsOpen());
      QCOMPARE(registrations, 1);
      vm->answer(true);
      QCOMPARE(registrations, 1);
      QTest::qWait(20);
      QCOMPARE(changed.count(), asked_first ? 1 : 2);
    }
  }

  void ThePreviewDescribesTheTextNowInTheBar() {
    auto launcher = std::make_shared<SlowLauncher>();
    WindowServices services{db_->events, db_->repo, [&] { return launcher; },
                            [] { return std::make_shared<FakeRole>(); },
                            [] { return std::make_shared<EmptySystemSyncService>(); }};
    auto main = BuildMainViewModel(services);
    main->SetLaunchUrl("a");
    main->SetLaunchUrl("ab");
    QVERIFY(Eventually([&] { return main->BrowserToLaunchName() == "for ab"; }));
    QTest::qWait(300);
    QCOMPARE(main->BrowserToLaunchName(), QString("for ab"));
    main->SetLaunchUrl("");
    main->handleLaunchClicked();
    QVERIFY(Eventually([&] {
      std::lock_guard lock(launcher->mutex);
      return !launcher->launched.empty();
    }));
    std::lock_guard lock(launcher->mutex);
    QCOMPARE(launcher->launched.front(), std::vector<std::string>{""});
  }

  void UpdatesAndTheDefaultBrowserChecks() {
    auto role = std::make_shared<FakeRole>();
    WindowServices services{db_->events,
                            db_->repo,
                            [] { return std::make_shared<EmptyLaunchService>(); },
                            [&] { return role; },
                            [] { return std::make_shared<EmptySystemSyncService>(); },
                            {std::chrono::milliseconds(400), std::chrono::milliseconds(20),
                             std::chrono::milliseconds(300)}};
    auto main = BuildMainViewModel(services);
    SettingsViewModel* settings = main->Settings();
    QVERIFY(Eventually([&] { return role->checks.load() >= 1; }));
    QCOMPARE(settings->CheckPeriod(), std::chrono::milliseconds(400));
    settings->handleToggleDefaultBrowserClicked();
    QVERIFY(Eventually([&] { return settings->IsDefaultBrowser(); }));
    QCOMPARE(settings->CheckPeriod(), std::chrono::milliseconds(20));
    const int before = role->checks.load();
    QTest::qWait(150);
    QVERIFY2(role->checks.load() >= before + 4, "checks every fast period during a burst");
    QVERIFY(Eventually([&] { return settings->CheckPeriod() == std::chrono::milliseconds(400); }));
    OffMain([&] { db_->events->PublishAsync(UpdateEvent::Available("2.0.0")).get(); });
    QVERIFY(Eventually([&] { return main->IsUpdateAvailable() && settings->IsUpdateAvailable(); }));
    QCOMPARE(settings->NextVersion(), QString("2.0.0"));
    OffMain([&] { db_->events->PublishAsync(UpdateEvent::Available("2.1.0")).get(); });
    QVERIFY(Eventually([&] { return settings->NextVersion() == "2.1.0"; }));
    // Auto update: the switch shows the new value at once.
    QVERIFY(Eventually([&] { return settings->AutoUpdate(); }));
    QSignalSpy auto_update(settings, &SettingsViewModel::autoUpdateChanged);
    settings->handleToggleAutoUpdateClicked();
    QVERIFY(Eventually([&] { return !settings->AutoUpdate() && auto_update.count() == 1; }));
  }

  void AFailedDefaultBrowserToggleShowsItsReasonUntilOneSucceeds() {
    CapturedLog log;
    auto role = std::make_shared<FakeRole>();
    role->Fail("No other browser's desktop entry handles https links");
    WindowServices services{
        db_->events, db_->repo, [] { return std::make_shared<EmptyLaunchService>(); },
        [&] { return role; }, [] { return std::make_shared<EmptySystemSyncService>(); }};
    auto main = BuildMainViewModel(services);
    SettingsViewModel* settings = main->Settings();
    QSignalSpy failure(settings, &SettingsViewModel::defaultBrowserFailureChanged);
    QCOMPARE(settings->DefaultBrowserFailure(), QString());
    settings->handleToggleDefaultBrowserClicked();
    QVERIFY(Eventually([&] { return failure.count() == 1; }));
    QCOMPARE(settings->DefaultBrowserFailure(),
             QString("No other browser's desktop entry handles https links"));
    QVERIFY(!settings->IsDefaultBrowser());
    const std::string text = log.Text();
    QVERIFY2(text.find("[error] Toggling the default browser failed") != std::string::npos,
             text.c_str());
    // The next toggle clears it at once, and it stays clear when that one
    // succeeds.
    role->Fail("");
    settings->handleToggleDefaultBrowserClicked();
    QCOMPARE(settings->DefaultBrowserFailure(), QString());
    // The switch turns once the toggle has ended and been answered.
    QVERIFY(Eventually([&] { return settings->IsDefaultBrowser(); }));
    QCOMPARE(settings->DefaultBrowserFailure(), QString());
    QCOMPARE(failure.count(), 2);
  }

  void TheThemeFollowsTheStoredSetting() {
    ThemeState state;
    ThemeState::SetInstance(&state);
    // Whatever this test's checks find, no later test sees this state.
    const std::unique_ptr<ThemeState, void (*)(ThemeState*)> instance(
        &state, [](ThemeState*) { ThemeState::SetInstance(nullptr); });
    OffMain([&] {
      db_->repo->Connection()->Insert(
          Config::From(std::string(settings::DarkModeConfig::kKey), false));
    });
    auto config = std::make_shared<settings::DarkModeConfig>(
        std::string(settings::DarkModeConfig::kKey), true, db_->repo, db_->events);
    {
      ThemeService theme(db_->events, config);
      QVERIFY(Eventually([&] { return !state.Dark(); }));
      QVERIFY(!ThemeService::ApplyTheme(false));
      OffMain([&] { theme.ToggleDarkMode().get(); });
      QVERIFY(Eventually([&] { return state.Dark(); }));
      auto stored = OffMain([&] { return config->Get(); });
      QVERIFY(stored);
      config.reset();
    }
    ThemeState::SetInstance(nullptr);
    QVERIFY(!ThemeService::ApplyTheme(true));
  }

  void TheGraphCanGoWhileItsWorkIsInFlight() {
    SeedRules();
    for (int round = 0; round < 5; ++round) {
      WindowServices services{db_->events, db_->repo,
                              [] { return std::make_shared<EmptyLaunchService>(); },
                              [] { return std::make_shared<FakeRole>(); },
                              [] { return std::make_shared<EmptySystemSyncService>(); }};
      auto main = BuildMainViewModel(services);
      main->Rules()->LoadAsync();
      main->Filters()->LoadAsync();
      main->SetLaunchUrl("https://example.com");
      main->Settings()->handleToggleDarkModeClicked();
      main->Settings()->handleToggleAutoUpdateClicked();
      OffMain([&] { db_->repo->Add(NewRule(10 + round, "r" + std::to_string(round), firefox_)); });
      if (round % 2 == 0) QCoreApplication::processEvents();
      main.reset();
    }
    // What was posted for the graphs runs into nothing.
    QTest::qWait(100);
    QCOMPARE(StoredRules(*db_->repo).size(), std::size_t(8));
  }

  void TheDesignTimeGraphUsesADatabaseOfItsOwn() {
    std::filesystem::path folder;
    {
      auto composition = std::make_shared<DesignTimeComposition>();
      folder = composition->Folder();
      DesignTimeResolver design_time(composition);
      IResolver& resolver = design_time;
      auto first = resolver.Get<IMainViewModel>();
      auto second = resolver.Get<IMainViewModel>();
      QVERIFY(first != second);
      QVERIFY(AsMainViewModel(first)->Rules() != AsMainViewModel(second)->Rules());
      QCOMPARE(resolver.Get<IRepo>(), resolver.Get<IRepo>());
      QVERIFY(Eventually([&] { return AsMainViewModel(first)->Filters()->LoadCount() == 1; }));
      QVERIFY(std::filesystem::exists(folder / "app.db"));
      QVERIFY(folder.string().rfind(std::filesystem::temp_directory_path().string(), 0) == 0);
      QVERIFY_THROWS_EXCEPTION(std::exception, resolver.Get<ITime>());
      first.reset();
      second.reset();
      QTest::qWait(100);
    }
    QVERIFY(!std::filesystem::exists(folder));
  }

  void TheDispatcherRunsSendsOnTheMainThreadUntilItCloses() {
    auto dispatcher = std::make_shared<QtMainDispatcher>();
    const auto main_thread = std::this_thread::get_id();
    auto sent = OffMain([&] {
      std::thread::id ran_on;
      dispatcher->Send([&] { ran_on = std::this_thread::get_id(); });
      return ran_on;
    });
    QCOMPARE(sent, main_thread);
    bool inline_ran = false;
    dispatcher->Send([&] { inline_ran = true; });
    QVERIFY(inline_ran);
    // Posts from other threads run on the main thread in the order posted,
    // also when one of them turns the event loop.
    std::vector<int> order;
    OffMain([&] {
      for (int i = 0; i < 50; ++i) {
        dispatcher->Post([&order, i] {
          order.push_back(i);
          if (i == 10) QCoreApplication::processEvents();
        });
      }
    });
    QVERIFY(Eventually([&] { return order.size() == 50; }));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(order, expected);
    // A send that waits when the loop ends fails instead of blocking.
    std::atomic<bool> failed{false};
    std::thread waiting([&] {
      try {
        dispatcher->Send([] {});
      } catch (const std::exception&) {
        failed = true;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dispatcher->Close();
    waiting.join();
    QVERIFY(failed.load());
    bool posted = false;
    dispatcher->Post([&] { posted = true; });
    QCoreApplication::processEvents();
    QVERIFY(!posted);
    QVERIFY_THROWS_EXCEPTION(std::exception, OffMain([&] { dispatcher->Send([] {}); }));
  }
};

QObject* NewViewModelsTest();
QObject* NewViewModelsTest() { return new ViewModelsTest(); }

#include "view_models_test.moc"
