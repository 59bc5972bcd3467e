// Qt Quick tests of the styles, controls and views. Each tst_*.qml file runs
// in its own engine; the import path, the font, the main thread's dispatcher
// and the theme are set here.
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/theme.h"

namespace {

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    dispatcher_ = quenmarta::ui::QtMainDispatcher::Install();
    quenmarta::ui::ThemeState::SetInstance(&theme_);
  }

  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  }

  void cleanupTestCase() {
    quenmarta::ui::ThemeState::SetInstance(nullptr);
    if (dispatcher_) dispatcher_->Close();
  }

 private:
  quenmarta::ui::ThemeState theme_;
  std::shared_ptr<quenmarta::ui::QtMainDispatcher> dispatcher_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(quenmarta_ui_views, Setup)

#include "main.moc"
