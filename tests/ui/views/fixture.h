#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <future>
#include <memory>
#include <vector>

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

// The window's view models over the design-time composition, on a database
// of their own in a temporary folder, seeded with the sample data.
class ViewsFixture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(quenmarta::ui::MainViewModel* mainViewModel READ MainViewModel CONSTANT)

 public:
  explicit ViewsFixture(QObject* parent = nullptr);
  ~ViewsFixture() override;

  quenmarta::ui::MainViewModel* MainViewModel() const { return main_; }
  // Publishes that `version` can be installed, as the updater does.
  Q_INVOKABLE void announceUpdate(const QString& version);
  // Asks to become the default browser as the first start does, through
  // the confirming service over one that counts its registrations.
  Q_INVOKABLE void askToBeDefaultBrowser();
  Q_INVOKABLE int registrationCount() const;

 private:
  std::vector<std::future<void>> publications_;
  std::shared_ptr<DesignTimeComposition> composition_;
  std::shared_ptr<IMainViewModel> root_;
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
