// The floor of bench/window_startup.sh: a Qt Quick window of the main
// window's size that shows one Text, started the way the window is (a
// QGuiApplication, a QML engine, a window loaded from QML), so that the
// window's first frame can be compared with what any Qt Quick window costs
// on the same machine in the same run.
#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                    "Window {\n"
                                    "  width: 800; height: 450; visible: true\n"
                                    "  Text { text: \"Quenmarta\" }\n"
                                    "}\n"),
                  QUrl(QStringLiteral("window_floor.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
