// The list editors' blur (BlurredCopy) at three window sizes, under the
// offscreen platform: how long the main thread is held at a stretch
// (target: no stretch over 16 ms at 3200x2000) when adding begins and the
// list is blurred, and while the list changes size during adding, once per
// frame, and settles.
//
// The main thread's stretches are the gaps between the ticks of a 0 ms
// timer, which runs whenever the event loop is free. The same scene without
// the blur gives the floor: the frames of the window alone.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "ui/controls/BlurredCopy.h"

namespace {

// A list of cards, as a list editor shows its rules.
constexpr const char* kList = R"(
import QtQuick
Rectangle {
    color: "#f4f4f4"
    Column {
        anchors { fill: parent; margins: 10 }
        spacing: 2
        Repeater {
            model: 200
            Rectangle {
                width: parent.width
                height: 46
                radius: 6
                color: index % 2 ? "#ffffff" : "#e8eef8"
                border.color: "#c0c8d8"
                Text {
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    text: "https://example.org/path/" + index + "/*   Firefox   Work   priority " + (200 - index)
                    font.pixelSize: 15
                    color: index % 3 ? "#202020" : "#2060c0"
                }
            }
        }
    }
}
)";

// The gaps between the ticks of a 0 ms timer.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      if (now - last_ > 16'000'000) ++over_;
      last_ = now;
    });
  }
  void Start() {
    longest_ = 0;
    over_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  double LongestMs() const { return static_cast<double>(longest_) / 1e6; }
  int Over() const { return over_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  int over_ = 0;
};

// Runs the event loop until `done` holds or `limit_ms` have passed; the
// milliseconds it took.
double RunUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

struct Figures {
  double begin_longest = 0;
  int begin_over = 0;
  double shown_after = 0;
  double resize_longest = 0;
  int resize_over = 0;
};

Figures Measure(QQmlEngine& engine, int width, int height, bool with_blur) {
  QQuickWindow window;
  window.resize(width, height);
  QQmlComponent component(&engine);
  component.setData(kList, QUrl());
  std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem*>(component.create()));
  if (!list) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  list->setParentItem(window.contentItem());
  list->setSize(QSizeF(width, height));
  // The floor has no blur at all.
  std::unique_ptr<quenmarta::ui::BlurredCopy> blur;
  if (with_blur) {
    blur = std::make_unique<quenmarta::ui::BlurredCopy>(window.contentItem());
    blur->setSize(QSizeF(width, height));
    blur->setFill(QColor("#f4f4f4"));
    // As the list editors have it: shown while the radius is above 0.
    blur->setVisible(false);
    blur->setSource(list.get());
  }
  int frames = 0;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  window.show();
  RunUntil([&] { return frames > 0; }, 10'000);
  static bool told = false;
  if (!told) {
    told = true;
    std::printf("renderer: %s\n",
                window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                    ? "software"
                    : "hardware-accelerated interface");
  }
  RunFor(200);

  Figures figures;
  StallMeter meter;
  // Adding begins: the list is blurred (or, for the floor, only repainted).
  meter.Start();
  QElapsedTimer clock;
  clock.start();
  if (with_blur) {
    blur->setVisible(true);
    blur->setRadius(10);
    RunUntil([&] { return blur->ready(); }, 10'000);
    const int seen = frames;
    RunUntil([&] { return frames > seen; }, 10'000);
  } else {
    list->setOpacity(0.99);
    const int seen = frames;
    RunUntil([&] { return frames > seen; }, 10'000);
  }
  figures.shown_after = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  RunFor(300);
  meter.Stop();
  figures.begin_longest = meter.LongestMs();
  figures.begin_over = meter.Over();

  // The list shrinks by 4 px a frame for 30 frames (the card of the item
  // being added appears), then settles.
  meter.Start();
  for (int step = 1; step <= 30; ++step) {
    const int seen = frames;
    list->setHeight(height - 4 * step);
    if (blur) blur->setHeight(height - 4 * step);
    RunUntil([&] { return frames > seen; }, 10'000);
  }
  RunFor(1000);
  meter.Stop();
  figures.resize_longest = meter.LongestMs();
  figures.resize_over = meter.Over();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  std::printf("%-10s %-6s %28s %16s %30s\n", "size", "blur", "begin: longest stretch (>16)",
              "shown after", "resizing: longest stretch (>16)");
  for (const QSize size : {QSize(800, 500), QSize(1600, 1000), QSize(3200, 2000)}) {
    for (const bool with_blur : {false, true}) {
      // The best of three runs: the machine's other work only adds.
      Figures best;
      best.begin_longest = best.resize_longest = best.shown_after = 1e9;
      for (int run = 0; run < 3; ++run) {
        const Figures f = Measure(engine, size.width(), size.height(), with_blur);
        if (f.begin_longest < best.begin_longest) {
          best.begin_longest = f.begin_longest;
          best.begin_over = f.begin_over;
        }
        best.shown_after = std::min(best.shown_after, f.shown_after);
        if (f.resize_longest < best.resize_longest) {
          best.resize_longest = f.resize_longest;
          best.resize_over = f.resize_over;
        }
      }
      std::printf("%4dx%-5d %-6s %20.1f ms (%d) %13.1f ms %22.1f ms (%d)\n", size.width(),
                  size.height(), with_blur ? "yes" : "floor", best.begin_longest, best.begin_over,
                  best.shown_after, best.resize_longest, best.resize_over);
      std::fflush(stdout);
    }
  }
  return 0;
}
