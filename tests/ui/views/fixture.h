#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "ui/viewmodels/main_view_model.h"

namespace quenmarta::ui {
class DesignTimeComposition;
class IMainViewModel;
}  // namespace quenmarta::ui

namespace quenmarta::ui::testing {

// Fills a fresh design-time database with a few apps, profiles, rules and
// filters: Firefox (profiles "Work" and "Home"), Chromium (no profiles), the
// catch-all rule to Firefox, two more rules and two filters (one off).
void AddSampleData(DesignTimeComposition& composition);

// A launcher that opens nothing: it previews Firefox for the links of
// a.example (no app for any other link) and records what it is asked to
// launch.
class RecordingLauncher final : public ILaunchesUrls {
 public:
  std::future<void> LaunchAsync(std::vector<std::string> urls) override;
  std::future<LaunchMatch> GetMatchAsync(std::string url, std::string app) override;
  QStringList Launched() const;

 private:
  mutable std::mutex mutex_;
  QStringList launched_;
};

// The window's view models over the design-time composition, on a database
// of their own in a temporary folder, seeded with the sample data; the
// launcher is a RecordingLauncher. The web site and whether the build
// updates itself are the window graph's (https://quenmarta.example and yes
// unless set when the fixture is made); the graph is built at the first
// read of mainViewModel.
class ViewsFixture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(quenmarta::ui::MainViewModel* mainViewModel READ MainViewModel CONSTANT)
  Q_PROPERTY(QString webSite MEMBER web_site_)
  Q_PROPERTY(bool updatesBuiltIn MEMBER updates_built_in_)

 public:
  explicit ViewsFixture(QObject* parent = nullptr);
  ~ViewsFixture() override;

  quenmarta::ui::MainViewModel* MainViewModel();
  // Publishes that `version` can be installed, as the updater does.
  Q_INVOKABLE void announceUpdate(const QString& version);
  // Asks to become the default browser as the first start does, through
  // the confirming service over one that counts its registrations.
  Q_INVOKABLE void askToBeDefaultBrowser();
  Q_INVOKABLE int registrationCount() const;
  // Stores `count` more rules to Firefox above the sample's, as another
  // window would ("more-1.example" … "more-<count>.example", the last on top).
  Q_INVOKABLE void addRules(int count);
  // From now on the database refuses every change of a rule, as a full
  // disk does.
  Q_INVOKABLE void refuseRuleChanges();
  // The links the window asked to launch, oldest first.
  Q_INVOKABLE QStringList launchedUrls() const { return launcher_->Launched(); }
  // What a screen reader is told of `item`, through Qt's accessibility
  // interface (switched on at the first call): its name, and its role as
  // a QAccessible::Role number (-1 when the item has no interface).
  Q_INVOKABLE QString accessibleName(QObject* item) const;
  Q_INVOKABLE int accessibleRole(QObject* item) const;

 private:
  std::vector<std::future<void>> publications_;
  std::shared_ptr<DesignTimeComposition> composition_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  std::shared_ptr<IMainViewModel> root_;
  QString web_site_ = QStringLiteral("https://quenmarta.example");
  bool updates_built_in_ = true;
  std::shared_ptr<ISetsDefaultBrowser> asking_;
  std::shared_ptr<std::atomic<int>> registrations_ = std::make_shared<std::atomic<int>>(0);
  quenmarta::ui::MainViewModel* main_ = nullptr;
};

// Records the addresses the window asks the desktop to open, instead of
// starting a browser.
class OpenedUrls : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QStringList urls READ Urls NOTIFY urlsChanged)

 public:
  explicit OpenedUrls(QObject* parent = nullptr);
  ~OpenedUrls() override;

  const QStringList& Urls() const { return urls_; }
  Q_INVOKABLE void clear();

 public slots:
  void open(const QUrl& url);

 signals:
  void urlsChanged();

 private:
  QStringList urls_;
};

}  // namespace quenmarta::ui::testing
