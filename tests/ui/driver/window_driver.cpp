// A Qt generic plugin that drives the real quenmarta-ui from inside, as a
// user would: Qt loads it into the program when QT_QPA_GENERIC_PLUGINS names
// "quenmartadriver" and QT_PLUGIN_PATH holds it. It reports what it saw,
// one line per event with the monotonic clock in nanoseconds, to the file
// QUENMARTA_DRIVER_REPORT:
//   frame <ns>                 the main window's first frame was shown
//   button <ns> <text>         the launch button offers "Open in <browser>"
//   clicked <ns>               the launch button was clicked
//   frames <ns> <n> <median-us> <p95-us> <max-us>   scroll step times, each
//                              from before the scroll position is set
//                              through the frame that shows it
//   answered <ns> <yes|no>     the default-browser question was answered
//   close <ns>                 the main window is being closed
//   failed <ns> <why>          a step did not happen in time
// QUENMARTA_DRIVER_MODE picks the steps:
//   first-frame  close the window after its first frame
//   route        type QUENMARTA_DRIVER_URL into the URL box ("urlBox"), wait
//                for the launch button ("launchButton") to name a browser
//                ("launchAppName"), click it, wait until the
//                file QUENMARTA_DRIVER_CLOSE_WHEN exists, close the window
//   wait-file    close the window once the file QUENMARTA_DRIVER_CLOSE_WHEN
//                exists
//   scroll       scroll the longest list from top to bottom one step per
//                frame (at most 2,000 steps), report the step times, close
//                the window
//   (none)       report the first frame, leave the window open
// QUENMARTA_DRIVER_ANSWER ("yes" or "no"), when set, first waits for the
// default-browser question and clicks that answer.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString Environment(const char* name) { return qEnvironmentVariable(name); }

void Report(const QString& line) {
  const QString path = Environment("QUENMARTA_DRIVER_REPORT");
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  const QString text = line.section(' ', 0, 0) + ' ' + QString::number(now.count()) +
                       (line.contains(' ') ? ' ' + line.section(' ', 1) : QString()) + '\n';
  if (path.isEmpty()) {
    std::fputs(qPrintable(text), stderr);
    return;
  }
  QFile file(path);
  if (file.open(QIODevice::Append | QIODevice::Text)) file.write(text.toUtf8());
}

void Collect(QQuickItem* item, std::vector<QQuickItem*>& items) {
  if (item == nullptr || !item->isVisible()) return;
  items.push_back(item);
  for (QQuickItem* child : item->childItems()) Collect(child, items);
}

std::vector<QQuickItem*> VisibleItems(QQuickWindow* window) {
  std::vector<QQuickItem*> items;
  Collect(window->contentItem(), items);
  return items;
}

QPointF Centre(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

class WindowDriver : public QObject {
 public:
  WindowDriver() {
    mode_ = Environment("QUENMARTA_DRIVER_MODE");
    // Looks for the main window once the event loop runs.
    QTimer::singleShot(0, this, [this] { FindWindow(); });
  }

 private:
  // Polls `done` every 10 ms; runs `then` once it holds, or reports the
  // failure after `seconds`.
  void WaitFor(const QString& what, std::function<bool()> done, std::function<void()> then,
               int seconds = 20) {
    auto* timer = new QTimer(this);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(timer, &QTimer::timeout, this, [=, this] {
      // Stopped first: `then` may turn the event loop (a synthetic click
      // does), where a timer still running would fire again.
      if (done()) {
        timer->stop();
        timer->deleteLater();
        then();
      } else if (started->elapsed() > seconds * 1000) {
        timer->stop();
        timer->deleteLater();
        Report("failed " + what);
        Close();
      }
    });
    timer->start(10);
  }

  void FindWindow() {
    WaitFor(
        "window",
        [this] {
          for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (auto* quick = qobject_cast<QQuickWindow*>(window)) window_ = quick;
          }
          return window_ != nullptr;
        },
        [this] {
          connect(window_, &QQuickWindow::frameSwapped, this, [this] { OnFrame(); });
          window_->update();
        });
  }

  void OnFrame() {
    ++frames_;
    if (frames_ == 1) {
      Report("frame");
      const QString answer = Environment("QUENMARTA_DRIVER_ANSWER");
      if (answer.isEmpty()) {
        QTimer::singleShot(0, this, [this] { RunMode(); });
      } else {
        QTimer::singleShot(0, this, [this, answer] { AnswerQuestion(answer); });
      }
    }
    if (scrolling_) OnScrollFrame();
  }

  // Waits for the default-browser question and clicks "Yes" or "No".
  void AnswerQuestion(const QString& answer) {
    const QString name = answer == "yes" ? "defaultBrowserYes" : "defaultBrowserNo";
    WaitFor(
        "question", [this, name] { return Named(name) != nullptr; },
        [this, name, answer] {
          QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Centre(Named(name)).toPoint());
          Report("answered " + answer);
          // The question closes before anything else is done.
          WaitFor(
              "question-closed", [this, name] { return Named(name) == nullptr; },
              [this] { RunMode(); });
        });
  }

  // What QUENMARTA_DRIVER_MODE asks for, after the first frame.
  void RunMode() {
    if (mode_ == "first-frame") {
      QTimer::singleShot(0, this, [this] { Close(); });
    } else if (mode_ == "route") {
      QTimer::singleShot(0, this, [this] { TypeUrl(); });
    } else if (mode_ == "scroll") {
      QTimer::singleShot(0, this, [this] { StartScrolling(); });
    } else if (mode_ == "wait-file") {
      const QString file = Environment("QUENMARTA_DRIVER_CLOSE_WHEN");
      WaitFor(
          "file", [file] { return QFileInfo::exists(file); }, [this] { Close(); });
    }
  }

  QQuickItem* Find(const std::function<bool(QQuickItem*)>& test) const {
    if (window_ == nullptr) return nullptr;
    for (QQuickItem* item : VisibleItems(window_)) {
      if (test(item)) return item;
    }
    return nullptr;
  }

  QQuickItem* Named(const QString& name) const {
    return Find([&name](QQuickItem* item) { return item->objectName() == name; });
  }

  void TypeUrl() {
    QQuickItem* field = Named("urlBox");
    if (field == nullptr) {
      Report("failed url-field");
      Close();
      return;
    }
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Centre(field).toPoint());
    field->forceActiveFocus();
    for (const QChar c : Environment("QUENMARTA_DRIVER_URL")) {
      QTest::keyClick(window_, c.toLatin1());
    }
    // The launch button shows the name of the browser the link would open
    // in ("Open in <name>" is its tool tip) and is enabled.
    WaitFor(
        "button",
        [this] {
          button_ = Named("launchButton");
          browser_name_ = Named("launchAppName");
          return button_ != nullptr && button_->isEnabled() && browser_name_ != nullptr &&
                 !browser_name_->property("text").toString().isEmpty();
        },
        [this] {
          Report("button Open in " + browser_name_->property("text").toString());
          QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Centre(button_).toPoint());
          Report("clicked");
          const QString close_when = Environment("QUENMARTA_DRIVER_CLOSE_WHEN");
          WaitFor(
              "launch",
              [close_when] { return close_when.isEmpty() || QFileInfo::exists(close_when); },
              [this] { Close(); });
        });
  }

  // The visible list with the most content.
  QQuickItem* LongestList() const {
    QQuickItem* longest = nullptr;
    for (QQuickItem* item : VisibleItems(window_)) {
      if (!item->inherits("QQuickFlickable")) continue;
      if (longest == nullptr ||
          item->property("contentHeight").toReal() > longest->property("contentHeight").toReal()) {
        longest = item;
      }
    }
    return longest;
  }

  // The rows arrive after the first frame: once the longest list holds more
  // than ten pages, it is scrolled one step per frame.
  void StartScrolling() {
    WaitFor(
        "list",
        [this] {
          QQuickItem* longest = LongestList();
          return longest != nullptr &&
                 longest->property("contentHeight").toReal() > 10 * longest->height();
        },
        [this] {
          list_ = LongestList();
          scrolling_ = true;
          NextScrollStep();
        });
  }

  void NextScrollStep() {
    const qreal end = list_->property("contentHeight").toReal() - list_->height();
    const qreal y = list_->property("contentY").toReal();
    if (y >= end || steps_ >= 2000) {
      scrolling_ = false;
      std::vector<qint64> sorted = frame_times_;
      std::sort(sorted.begin(), sorted.end());
      auto at = [&](double q) {
        return sorted.empty() ? 0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
      };
      Report(QStringLiteral("frames %1 %2 %3 %4")
                 .arg(sorted.size())
                 .arg(at(0.5) / 1000)
                 .arg(at(0.95) / 1000)
                 .arg(sorted.empty() ? 0 : sorted.back() / 1000));
      QTimer::singleShot(0, this, [this] { Close(); });
      return;
    }
    ++steps_;
    // A step is timed from before the scroll position is set, since setting
    // it is when the list makes the rows that come into view, through the
    // frame that shows them.
    step_started_ = Clock::now();
    step_pending_ = true;
    // Three quarters of a page per frame, as a fast flick.
    list_->setProperty("contentY", std::min(end, y + list_->height() * 0.75));
    window_->update();
  }

  // Frames that no step asked for (a scroll bar fading) are not timed and
  // start no step of their own.
  void OnScrollFrame() {
    if (!step_pending_) return;
    step_pending_ = false;
    frame_times_.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - step_started_).count());
    QTimer::singleShot(0, this, [this] { NextScrollStep(); });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    scrolling_ = false;
    Report("close");
    if (window_ != nullptr) {
      window_->close();
    } else {
      QCoreApplication::quit();
    }
  }

  QString mode_;
  QPointer<QQuickWindow> window_;
  QPointer<QQuickItem> button_;
  QPointer<QQuickItem> browser_name_;
  QPointer<QQuickItem> list_;
  int frames_ = 0;
  bool closed_ = false;
  bool scrolling_ = false;
  bool step_pending_ = false;
  int steps_ = 0;
  Clock::time_point step_started_;
  std::vector<qint64> frame_times_;
};

}  // namespace

class WindowDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare("quenmartadriver", Qt::CaseInsensitive) != 0) return nullptr;
    return new WindowDriver;
  }
};

#include "window_driver.moc"
