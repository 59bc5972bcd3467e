// The view locator: no views are registered in the window, so a view model
// is shown as a text naming its type; registered types get their view.
#include "ui/views/view_locator.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>
#include <memory>

#include "ui/viewmodels/design_time_composition.h"
#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui {
namespace {

// Tests ViewLocator over one QQmlEngine shared by every case, with the Qt main dispatcher
// installed before the first case and closed after the last. The first case gets the main view
// model from a design-time composition, the second checks null and a plain QObject, and the third
// uses a registry keyed by a meta-object.
class ViewLocatorTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    dispatcher_ = QtMainDispatcher::Install();
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }

  void cleanupTestCase() { dispatcher_->Close(); }

  void unregisteredViewModelShowsItsTypeName() {
    DesignTimeComposition composition;
    auto root = composition.Resolve<IMainViewModel>();
    MainViewModel* main = AsMainViewModel(root);
    QVERIFY(main != nullptr);
    const ViewLocator locator(engine_);
    // Match accepts these view models though no view is registered for them, while a plain QObject
    // fails it below.
    QVERIFY(ViewLocator::Match(main));
    QVERIFY(ViewLocator::Match(main->Rules()));
    const std::unique_ptr<QQuickItem> view = locator.Build(main);
    QVERIFY(view != nullptr);
    QCOMPARE(view->property("text").toString(),
             QStringLiteral("View for MainViewModel wasn\u2019t registered"));
  }

  void noDataNoView() {
    const ViewLocator locator(engine_);
    QVERIFY(locator.Build(nullptr) == nullptr);
    QObject plain;
    QVERIFY(!ViewLocator::Match(&plain));
    QVERIFY(!ViewLocator::Match(nullptr));
  }

  void registeredTypeGetsItsView() {
    QObject data;
    data.setObjectName(QStringLiteral("data"));
    QObject* seen = nullptr;
    ViewLocator::Registry registry;
    // The factory records what it is given, so the test can check that Build passes the data
    // object itself.
    registry.insert(&QObject::staticMetaObject, [&seen](QObject* given) {
      seen = given;
      auto item = std::make_unique<QQuickItem>();
      item->setObjectName(QStringLiteral("registered"));
      return item;
    });
    const ViewLocator locator(engine_, registry);
    const auto view = locator.Build(&data);
    QVERIFY(view != nullptr);
    QCOMPARE(view->objectName(), QStringLiteral("registered"));
    QCOMPARE(seen, &data);
    // Another type falls back to the text.
    QQuickItem other;
    const auto fallback = locator.Build(&other);
    QCOMPARE(fallback->property("text").toString(),
             QStringLiteral("View for QQuickItem wasn\u2019t registered"));
  }

 private:
  std::shared_ptr<QtMainDispatcher> dispatcher_;
  QQmlEngine engine_;
};

}  // namespace
}  // namespace quenmarta::ui

QTEST_MAIN(quenmarta::ui::ViewLocatorTest)
#include "view_locator_test.moc"
