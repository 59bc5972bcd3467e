/*
 * Builds the fixture behind the UI view tests on top of a design-time composition whose repository
 * the constructor fills with two browsers, two profiles, three rules and two filters.
 * MainViewModel builds the window graph once, wiring in a RecordingLauncher and a default-browser
 * service that counts its SetAsDefault calls in a counter shared with the fixture. The fixture's
 * other methods change that state from a test: adding rules, making rule updates fail through a
 * SQLite trigger, asking to become default browser and publishing an update event. Other methods
 * read accessibility names and roles. OpenedUrls collects https links opened through
 * QDesktopServices while it exists.
 */
#include "fixture.h"

#include <SQLiteCpp/Database.h>

#include <QAccessible>
#include <QDesktopServices>
#include <stdexcept>

#include "application/default_browser_question.h"
#include "application/tasks.h"
#include "domain/browser.h"
#include "domain/events.h"
#include "domain/filter.h"
#include "domain/rule.h"
#include "ui/viewmodels/design_time_composition.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui::testing {

void AddSampleData(DesignTimeComposition& composition) {
  auto repo = composition.EnsureRepo();
  // Blocks until the repository reports ready, so every Add below comes after that.
  repo->Ready().get();
  auto firefox = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
  auto chromium = std::make_shared<Browser>("Chromium", BrowserType::Chromium, "/usr/bin/chromium");
  repo->Add(std::vector<BrowserPtr>{firefox, chromium});
  repo->Add(std::vector<ProfilePtr>{std::make_shared<Profile>("work", "Work", firefox->Id()),
                                    std::make_shared<Profile>("home", "Home", firefox->Id())});
  repo->Add(Rule::CatchAll(firefox->Id()));
  repo->Add(std::make_shared<Rule>(0, 10, "*.github.com/*", PatternType::Glob, RuleType::Url,
                                   chromium->Id(), std::nullopt));
  // The profile argument is the Firefox id with "-work" appended.
  repo->Add(std::make_shared<Rule>(0, 20, "https://mail.", PatternType::StartsWith, RuleType::Url,
                                   firefox->Id(), firefox->Id() + "-work"));
  // The empty last argument means matches such as "&utm_source=x" are replaced with nothing.
  repo->Add(std::make_shared<Filter>(0, 1, true, "Drop tracking", "[?&]utm_[^&]*",
                                     PatternType::Regex, ""));
  repo->Add(std::make_shared<Filter>(0, 2, false, "Old links", "http://", PatternType::StartsWith,
                                     "https://"));
}

namespace {

// Counts its registrations; a toggle fails, as on a desktop where no other
// browser takes the links.
class CountingDefaultBrowser final : public ISetsDefaultBrowser {
 public:
  explicit CountingDefaultBrowser(std::shared_ptr<std::atomic<int>> count)
      : count_(std::move(count)) {}
  std::future<bool> SetAsDefault() override {
    // Every instance shares count_ with the fixture, so registrationCount sees calls made through
    // the window graph and through askToBeDefaultBrowser alike.
    ++*count_;
    return Tasks::FromResult(true);
  }
  std::future<void> ToggleDefault() override {
    return Tasks::FromException(
        std::make_exception_ptr(std::runtime_error("No other browser takes the links")));
  }
  // Always reports that the application is not the default.
  std::future<bool> IsDefaultAsync() override { return Tasks::FromResult(false); }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

}  // namespace

std::future<void> RecordingLauncher::LaunchAsync(std::vector<std::string> urls) {
  {
    // Launched may read from another thread, so each append happens under the same mutex.
    std::lock_guard lock(mutex_);
    for (const std::string& url : urls) launched_.append(QString::fromStdString(url));
  }
  // The returned future is already satisfied, so callers never wait.
  std::promise<void> done;
  done.set_value();
  return done.get_future();
}

std::future<LaunchMatch> RecordingLauncher::GetMatchAsync(std::string url, std::string) {
  LaunchMatch match;
  if (url.find("a.example") != std::string::npos) {
    match.Browser = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
  }
  std::promise<LaunchMatch> answer;
  answer.set_value(std::move(match));
  return answer.get_future();
}

QStringList RecordingLauncher::Launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

ViewsFixture::ViewsFixture(QObject* parent)
    : QObject(parent), composition_(std::make_shared<DesignTimeComposition>()) {
  AddSampleData(*composition_);
}

MainViewModel* ViewsFixture::MainViewModel() {
  // The graph is built only on the first call, and later calls return the same pointer. root_
  // keeps the graph that main_ is taken from.
  if (main_ != nullptr) return main_;
  // The design-time window graph, with the recording launcher.
  WindowServices services;
  services.events = composition_->EnsureEvents();
  services.repo = composition_->EnsureRepo();
  // Every call hands out the same launcher_, so one recorder sees all launches.
  services.launcher = [launcher = launcher_] { return launcher; };
  // Each call makes a new service, but all of them count into registrations_.
  services.default_browser = [registrations = registrations_] {
    return std::make_shared<CountingDefaultBrowser>(registrations);
  };
  services.system_sync = [] { return std::make_shared<EmptySystemSyncService>(); };
  services.default_browser_question = composition_->EnsureDefaultBrowserQuestion();
  services.web_site = web_site_.toStdString();
  services.updates_built_in = updates_built_in_;
  root_ = BuildMainViewModel(services);
  main_ = AsMainViewModel(root_);
  return main_;
}

ViewsFixture::~ViewsFixture() = default;

void ViewsFixture::askToBeDefaultBrowser() {
  // asking_ wraps the counting service with the composition's question, so the count rises only
  // through whatever that question lets through.
  asking_ = std::make_shared<ConfirmedDefaultBrowserService>(
      std::make_shared<CountingDefaultBrowser>(registrations_),
      composition_->EnsureDefaultBrowserQuestion());
  // The start-up asks on the worker pool.
  Tasks::Run([asking = asking_] { return asking->SetAsDefault().get(); }).wait();
}

int ViewsFixture::registrationCount() const { return registrations_->load(); }

void ViewsFixture::addRules(int count) {
  auto repo = composition_->EnsureRepo();
  // A temporary Browser, built with the same arguments as the sample Firefox, is made only to
  // obtain its Id.
  const std::string firefox = Browser("Firefox", BrowserType::Firefox, "/usr/bin/firefox").Id();
  // For count 3, this adds rules for more-1.example to more-3.example numbered 101 to 103, and
  // count 0 or less adds nothing.
  for (int i = 1; i <= count; ++i) {
    repo->Add(std::make_shared<Rule>(0, 100 + i, "more-" + std::to_string(i) + ".example",
                                     PatternType::Contains, RuleType::Url, firefox, std::nullopt));
  }
}

void ViewsFixture::refuseRuleChanges() {
  // Opens app.db in the composition's folder with a connection separate from the repository's.
  SQLite::Database db((composition_->Folder() / "app.db").string(), SQLite::OPEN_READWRITE);
  // The window's own writes may hold the file for a moment.
  db.setBusyTimeout(30'000);
  // Every UPDATE on Rule now aborts with 'disk is full', while inserts still succeed.
  db.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Rule BEGIN SELECT RAISE(ABORT, 'disk is full'); "
      "END;");
}

namespace {

QAccessibleInterface* AccessibleOf(QObject* item) {
  // Accessibility is switched on before the query, and a null item yields no interface.
  if (!QAccessible::isActive()) QAccessible::setActive(true);
  return item == nullptr ? nullptr : QAccessible::queryAccessibleInterface(item);
}

}  // namespace

QString ViewsFixture::accessibleName(QObject* item) const {
  QAccessibleInterface* accessible = AccessibleOf(item);
  return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

int ViewsFixture::accessibleRole(QObject* item) const {
  QAccessibleInterface* accessible = AccessibleOf(item);
  // Returns -1 when no accessible interface exists.
  return accessible == nullptr ? -1 : static_cast<int>(accessible->role());
}

void ViewsFixture::announceUpdate(const QString& version) {
  // The publish futures are kept in publications_ and not waited on here.
  publications_.push_back(
      composition_->EnsureEvents()->PublishAsync(UpdateEvent::Available(version.toStdString())));
}

OpenedUrls::OpenedUrls(QObject* parent) : QObject(parent) {
  // Routes https URLs to the open slot by name until the destructor removes the handler.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

OpenedUrls::~OpenedUrls() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

void OpenedUrls::clear() {
  urls_.clear();
  emit urlsChanged();
}

void OpenedUrls::open(const QUrl& url) {
  urls_.append(url.toString());
  emit urlsChanged();
}

}  // namespace quenmarta::ui::testing
