// Qt Quick tests of the styles, controls and views. Each tst_*.qml file runs
// in its own engine; the import path and the font are set here.
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { QGuiApplication::setFont(QFont(QStringLiteral("Inter"))); }

    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(quenmarta_ui_views, Setup)

#include "main.moc"
