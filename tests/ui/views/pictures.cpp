// Renders each tab of the window, dark and light, over the sample database,
// and the rules tab with the first rule's app list open, and writes them as
// PNG files: quenmarta-ui-pictures <folder>.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>
#include <memory>

#include "fixture.h"
#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/theme.h"

namespace {

struct Tab {
  const char* object_name;
  const char* file_name;
};

constexpr Tab kTabs[] = {{"rulesTab", "rules"},
                         {"appsTab", "apps"},
                         {"filtersTab", "filters"},
                         {"settingsTab", "settings"}};

// Saves the window's current frame as <folder>/window-<name>-<theme>.png.
bool Save(QQuickWindow& window, const QDir& out, const QString& name, bool dark) {
  const QString path =
      out.filePath(QStringLiteral("window-%1-%2.png")
                       .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
  if (!window.grabWindow().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Visible items under `item` named `name`, in the item tree (list
// delegates are not QObject children of the list).
void FindVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  if (!item->isVisible()) return;
  if (item->objectName() == name) found.append(item);
  for (QQuickItem* child : item->childItems()) FindVisible(child, name, found);
}

// The topmost of the visible items named `name`.
QQuickItem* Topmost(const QQuickWindow& window, const QString& name) {
  QList<QQuickItem*> items;
  FindVisible(window.contentItem(), name, items);
  QQuickItem* top = nullptr;
  for (QQuickItem* item : items) {
    if (top == nullptr || item->mapToScene({}).y() < top->mapToScene({}).y()) top = item;
  }
  return top;
}

// The app box of the topmost rule card in the rules list. A card makes its
// controls once it is used: its app face takes the focus and hands it over.
QQuickItem* TopAppBox(const QQuickWindow& window) {
  QQuickItem* box = Topmost(window, QStringLiteral("appBox"));
  QQuickItem* face = Topmost(window, QStringLiteral("appFace"));
  if (face != nullptr && (box == nullptr || face->mapToScene({}).y() < box->mapToScene({}).y())) {
    face->forceActiveFocus(Qt::TabFocusReason);
    box = Topmost(window, QStringLiteral("appBox"));
  }
  return box;
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
  auto dispatcher = quenmarta::ui::QtMainDispatcher::Install();
  quenmarta::ui::ThemeState theme;
  quenmarta::ui::ThemeState::SetInstance(&theme);
  int status = 0;
  {
    // The view models outlive the engine.
    quenmarta::ui::testing::ViewsFixture fixture;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(fixture.MainViewModel())},
         {QStringLiteral("version"), QStringLiteral("0.1.0")}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quenmarta/Views/MainWindow.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
      std::fprintf(stderr, "the main window did not load\n");
      return 1;
    }
    // Let the lists load from the database.
    QTest::qWait(500);
    for (const bool dark : {true, false}) {
      // The theme follows the dark-mode setting, as when the user flips it.
      if (theme.Dark() != dark) {
        fixture.MainViewModel()->Settings()->handleToggleDarkModeClicked();
        for (int i = 0; i < 100 && theme.Dark() != dark; ++i) QTest::qWait(20);
      }
      for (const Tab& tab : kTabs) {
        auto* button = window->findChild<QObject*>(QString::fromLatin1(tab.object_name));
        if (button == nullptr) {
          std::fprintf(stderr, "no tab %s\n", tab.object_name);
          return 1;
        }
        button->setProperty("checked", true);
        QTest::qWait(100);
        if (!Save(*window, out, QString::fromLatin1(tab.file_name), dark)) status = 1;
      }
      // The rules tab with the first rule's app list open: its current
      // entry is highlighted.
      window->findChild<QObject*>(QStringLiteral("rulesTab"))->setProperty("checked", true);
      QTest::qWait(100);
      QQuickItem* box = TopAppBox(*window);
      auto* popup = box == nullptr ? nullptr : box->property("popup").value<QObject*>();
      if (popup == nullptr) {
        std::fprintf(stderr, "no app box in the rules list\n");
        return 1;
      }
      QMetaObject::invokeMethod(popup, "open");
      QTest::qWait(200);
      if (!Save(*window, out, QStringLiteral("dropdown"), dark)) status = 1;
      QMetaObject::invokeMethod(popup, "close");
      QTest::qWait(200);
    }
  }
  quenmarta::ui::ThemeState::SetInstance(nullptr);
  dispatcher->Close();
  return status;
}
