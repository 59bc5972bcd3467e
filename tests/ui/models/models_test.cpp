#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "ui/models/observable_browser.h"
#include "ui/models/observable_filter.h"
#include "ui/models/observable_rule.h"
#include "ui/models/wrapper_list_model.h"

using namespace quenmarta;
using namespace quenmarta::ui;

class ModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void AppNeedsANameAndACommand_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("valid");
    QTest::newRow("both") << "Editor"
                          << "/usr/bin/ed" << true;
    QTest::newRow("no name") << ""
                             << "/usr/bin/ed" << false;
    QTest::newRow("blank name") << "   "
                                << "/usr/bin/ed" << false;
    QTest::newRow("unicode blank command") << "Editor" << QString(QChar(0x2003)) << false;
  }
  void AppNeedsANameAndACommand() {
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(bool, valid);
    std::unique_ptr<ObservableBrowser> app(ObservableBrowser::From(Browser::Custom()));
    QVERIFY(!app->IsValid());
    app->SetCosmeticName(name);
    app->SetCommand(command);
    QCOMPARE(app->IsValid(), valid);
    QCOMPARE(QString::fromStdString(app->Browser()->Command), command);
  }

  void AStoredAppsCommandStaysInItsRecord() {
    auto record = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
    std::unique_ptr<ObservableBrowser> app(ObservableBrowser::From(record));
    app->SetCanSetCommand(false);
    QSignalSpy stored(app.get(), &ObservableBrowser::recordChanged);
    app->SetCommand("");
    QCOMPARE(app->Command(), QString());
    QCOMPARE(record->Command, std::string("/usr/bin/firefox"));
    QVERIFY(app->IsValid());
    QCOMPARE(stored.count(), 0);
    app->SetCosmeticName("Web");
    QCOMPARE(record->CosmeticName, std::string("Web"));
    QCOMPARE(stored.count(), 1);
  }

  void EqualValuesChangeNothing() {
    auto record = std::make_shared<Filter>(3, 5, true, "Strip", "utm_*", PatternType::Glob, "$1");
    std::unique_ptr<ObservableFilter> filter(ObservableFilter::From(record));
    QVERIFY(filter->IsValid());
    QSignalSpy stored(filter.get(), &ObservableFilter::recordChanged);
    QSignalSpy names(filter.get(), &ObservableFilter::nameChanged);
    record->Name = "changed behind the wrapper";
    filter->SetName("Strip");
    filter->SetIsEnabled(true);
    filter->SetPatternTypeName("Glob");
    QCOMPARE(names.count(), 0);
    QCOMPARE(stored.count(), 0);
    QCOMPARE(record->Name, std::string("changed behind the wrapper"));
    filter->SetTemplate(" ");
    QVERIFY(!filter->IsValid());
    QCOMPARE(record->Template, std::string(" "));
    QCOMPARE(stored.count(), 1);
  }

  void ARegexWithABareAsteriskGetsAnError_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("error");
    QTest::newRow("letter star letter") << "a*b"
                                        << "Invalid regex. Did you mean a\\*b ?";
    QTest::newRow("lone star") << "*"
                               << "Invalid regex. Did you mean \\* ?";
    QTest::newRow("class star") << "[a-z]*"
                                << "Invalid regex. Did you mean [a-z]\\* ?";
    QTest::newRow("group star") << "(ab)*x"
                                << "Invalid regex. Did you mean (ab)\\*x ?";
    QTest::newRow("dot star") << ".*"
                              << "";
    QTest::newRow("escaped star") << "a\\*"
                                  << "";
    QTest::newRow("two letters dot star") << "a.*b"
                                          << "";
  }
  void ARegexWithABareAsteriskGetsAnError() {
    QFETCH(QString, pattern);
    QFETCH(QString, error);
    auto record = std::make_shared<Rule>(1, 5, "x", PatternType::Regex, RuleType::Url, "browser",
                                         std::nullopt);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(record));
    QVERIFY(!rule->HasErrors());
    QSignalSpy errors(rule.get(), &Model::errorsChanged);
    rule->SetPattern(pattern);
    QCOMPARE(rule->PatternError(), error);
    QCOMPARE(rule->HasErrors(), !error.isEmpty());
    QCOMPARE(rule->IsValid(), error.isEmpty());
    QCOMPARE(errors.count(), 1);
    QVERIFY(rule->getErrors("").isEmpty());
    // The text is written as typed, error or not.
    QCOMPARE(QString::fromStdString(record->Pattern), pattern);
  }

  void OnlyTheTextOfARegexIsChecked() {
    auto record = std::make_shared<Rule>(1, 5, "a*b", PatternType::Regex, RuleType::Url, "browser",
                                         std::nullopt);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(record));
    QVERIFY2(!rule->HasErrors(), "a loaded rule never starts with an error");
    std::unique_ptr<ObservableRule> glob(ObservableRule::From(
        std::make_shared<Rule>(2, 5, "x", PatternType::Glob, RuleType::Url, "b", std::nullopt)));
    glob->SetPattern("a*b");
    glob->SetPatternType(PatternType::Regex);
    QVERIFY(!glob->HasErrors());
    glob->SetPattern("a*c");
    QVERIFY(glob->HasErrors());
    glob->SetPattern("a.*c");
    QVERIFY(!glob->HasErrors());
    QVERIFY(glob->IsValid());
  }

  void AnEditIsCheckedAgainstTheKindItApplies_data() {
    QTest::addColumn<QString>("was");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("error");
    // Text and kind change together, or only the kind.
    QTest::newRow("glob to regex, new text") << "Glob"
                                             << "a*b"
                                             << "Regex" << true;
    QTest::newRow("glob to regex, same text") << "Glob"
                                              << "x"
                                              << "Regex" << false;
    QTest::newRow("regex to glob") << "Regex"
                                   << "a*b"
                                   << "Glob" << false;
    QTest::newRow("contains to regex, kind only") << "Contains"
                                                  << "x*y"
                                                  << "Regex" << true;
    QTest::newRow("regex, good text") << "Regex"
                                      << "a.*b"
                                      << "Regex" << false;
  }
  void AnEditIsCheckedAgainstTheKindItApplies() {
    QFETCH(QString, was);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(bool, error);
    const std::string first = was == "Contains" ? "x*y" : "x";
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(
        std::make_shared<Rule>(1, 5, first, PatternType::FromDisplayName(was.toStdString()),
                               RuleType::Url, "b", std::nullopt)));
    PatternEdit* editor = rule->Editor();
    editor->show();
    editor->SetUserText(text);
    editor->SetPatternTypeName(kind);
    editor->apply();
    QCOMPARE(rule->PatternTypeName(), kind);
    QCOMPARE(rule->Pattern(), text);
    QCOMPARE(rule->HasErrors(), error);
    QCOMPARE(rule->IsValid(), !error);
  }

  void AStoredRuleWithABlankPatternIsInvalid_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("error");
    const QString message = "An empty pattern matches no link";
    QTest::newRow("empty") << "" << 3 << message;
    QTest::newRow("spaces") << "   " << 3 << message;
    QTest::newRow("em space") << QString(QChar(0x2003)) << 3 << message;
    QTest::newRow("being added") << "" << 0 << "";
    QTest::newRow("text") << " a " << 3 << "";
  }
  void AStoredRuleWithABlankPatternIsInvalid() {
    QFETCH(QString, pattern);
    QFETCH(int, id);
    QFETCH(QString, error);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(std::make_shared<Rule>(
        id, 5, "x", PatternType::Contains, RuleType::Url, "b", std::nullopt)));
    QVERIFY(rule->IsValid());
    QSignalSpy shown(rule.get(), &ObservableRule::patternErrorChanged);
    rule->SetPattern(pattern);
    QCOMPARE(rule->IsValid(), !pattern.trimmed().isEmpty());
    QCOMPARE(rule->PatternError(), error);
    if (!error.isEmpty()) QVERIFY(shown.count() > 0);
    // Editing does not hide the edit button (errors of the pattern do).
    QVERIFY(!rule->HasErrors());
  }

  void TheCatchAllIsTheRuleWithTheLowestPriority_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("catch_all");
    QTest::newRow("kept catch-all") << ".*" << Rule::kCatchAllPriority << true;
    QTest::newRow("edited catch-all") << ".*$" << Rule::kCatchAllPriority << true;
    QTest::newRow("user rule matching all") << ".*" << 4 << false;
  }
  void TheCatchAllIsTheRuleWithTheLowestPriority() {
    QFETCH(QString, pattern);
    QFETCH(int, priority);
    QFETCH(bool, catch_all);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(std::make_shared<Rule>(
        1, priority, pattern.toStdString(), PatternType::Regex, RuleType::Url, "b", std::nullopt)));
    QCOMPARE(rule->IsCatchAll(), catch_all);
  }

  void TheEditorOpensOnTheStoredKind() {
    auto record = std::make_shared<Rule>(1, 5, "example", PatternType::StartsWith, RuleType::Url,
                                         "b", std::nullopt);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(record));
    PatternEdit* editor = rule->Editor();
    editor->show();
    QVERIFY(editor->IsEditing());
    QCOMPARE(editor->PatternTypeName(), QString("Starts With"));
    QCOMPARE(editor->UserText(), QString("example"));
    QSignalSpy stored(rule.get(), &ObservableRule::recordChanged);
    editor->apply();
    QCOMPARE(record->PatternType, PatternType::StartsWith);
    QCOMPARE(stored.count(), 0);
    // Typing guesses; a cancel keeps the rule as it was.
    editor->show();
    editor->SetUserText("*.example.com");
    QCOMPARE(editor->PatternTypeName(), QString("Glob"));
    editor->cancel();
    QCOMPARE(rule->Pattern(), QString("example"));
    QCOMPARE(record->PatternType, PatternType::StartsWith);
    editor->show();
    editor->SetUserText("*.example.com");
    editor->SetPatternTypeName("Ends With");
    editor->apply();
    QCOMPARE(record->Pattern, std::string("*.example.com"));
    QCOMPARE(record->PatternType, PatternType::EndsWith);
    QCOMPARE(stored.count(), 2);
  }

  void AnotherBrowserDropsAProfileItDoesNotHave() {
    auto firefox = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
    auto chrome = std::make_shared<Browser>("Chrome", BrowserType::Chrome, "/usr/bin/chrome");
    auto vivaldi = std::make_shared<Browser>("Vivaldi", BrowserType::Vivaldi, "/usr/bin/vivaldi");
    auto work = std::make_shared<Profile>("work", "Work", firefox->Id());
    auto home = std::make_shared<Profile>("home", "Home", firefox->Id());
    auto person = std::make_shared<Profile>("Default", "Person 1", chrome->Id());
    auto choices = RuleChoices::Make({firefox, chrome, vivaldi}, {work, home, person});
    auto record = std::make_shared<Rule>(1, 5, "x", PatternType::Glob, RuleType::Url, firefox->Id(),
                                         work->Id);
    std::unique_ptr<ObservableRule> rule(ObservableRule::From(record, choices));
    QCOMPARE(rule->BrowserName(), QString("Firefox"));
    QCOMPARE(rule->ProfileNames(), QStringList({"Work", "Home"}));
    QCOMPARE(rule->ProfileName(), QString("Work"));
    QSignalSpy profiles(rule.get(), &ObservableRule::profileChoicesChanged);
    rule->selectBrowserAt(1);
    QCOMPARE(record->BrowserId, std::optional<std::string>(chrome->Id()));
    QCOMPARE(record->ProfileId, std::optional<std::string>());
    QCOMPARE(rule->ProfileIndex(), -1);
    QCOMPARE(rule->ProfileNames(), QStringList({"Person 1"}));
    QCOMPARE(profiles.count(), 1);
    rule->selectProfileAt(0);
    QCOMPARE(record->ProfileId, std::optional<std::string>(person->Id));
    rule->selectBrowserAt(2);
    QVERIFY(!rule->HaveProfileChoices());
    QCOMPARE(record->ProfileId, std::optional<std::string>());
    QVERIFY(rule->IsValid());
    rule->selectBrowserAt(-1);
    QVERIFY(!rule->IsValid());
  }

  void TheErrorContract() {
    ObservableRule rule;
    QSignalSpy errors(&rule, &Model::errorsChanged);
    QSignalSpy has(&rule, &Model::hasErrorsChanged);
    rule.ClearErrors("Pattern");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(has.count(), 0);
    rule.SetError("Pattern", "one");
    rule.SetError("Pattern", "two");
    QCOMPARE(rule.getErrors("Pattern"), QStringList({"two"}));
    QCOMPARE(has.count(), 1);
    rule.ClearErrors("Pattern");
    QVERIFY(!rule.HasErrors());
    QCOMPARE(has.count(), 2);
  }

  void TheListModelReportsEveryChange() {
    RuleListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<std::unique_ptr<ObservableRule>> rules;
    for (int i = 0; i < 4; ++i) rules.emplace_back(new ObservableRule());
    QSignalSpy counts(&list, &WrapperListModel::countChanged);
    list.Append(rules[0].get());
    list.Insert(0, rules[1].get());
    list.Append(rules[2].get());
    QCOMPARE(list.At(0), rules[1].get());
    list.MoveAdjacent(0, 1);
    QCOMPARE(list.At(0), rules[0].get());
    QCOMPARE(list.At(1), rules[1].get());
    list.MoveAdjacent(2, 1);
    QCOMPARE(list.At(1), rules[2].get());
    QCOMPARE(list.RemoveAt(1), rules[2].get());
    list.Reset({rules[3].get(), rules[2].get(), rules[0].get()});
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.indexOf(rules[0].get()), 2);
    QCOMPARE(list.data(list.index(1), WrapperListModel::ItemRole).value<QObject*>(),
             rules[2].get());
    QCOMPARE(list.roleNames().value(WrapperListModel::ItemRole), QByteArray("item"));
    QCOMPARE(counts.count(), 5);
  }
};

QObject* NewModelsTest();
QObject* NewModelsTest() { return new ModelsTest(); }

#include "models_test.moc"
