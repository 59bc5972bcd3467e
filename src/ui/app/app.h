#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "application/contracts/roles.h"

class QQmlApplicationEngine;

namespace quenmarta {
class IEventService;
}  // namespace quenmarta

namespace quenmarta::ui {

class IMainViewModel;
class QtMainDispatcher;
class ThemeState;

// The window's application object. The host creates it with its resolver
// and a "started" callback; once Qt runs, it takes the main thread for
// Threads::Main, starts the start-up work (the repository's readiness, the
// synchronisation with the system, the callback, AppEvent::Started) and
// shows the main window over the main view model. Closing the window
// publishes AppEvent::Stopped first.
class App final : public QObject {
  Q_OBJECT

 public:
  // The window's QML root and the properties it requires.
  static constexpr char kMainWindowUrl[] = "qrc:/qt/qml/Quenmarta/Views/MainWindow.qml";
  // How long the main thread waits for AppEvent::Stopped's handlers.
  static constexpr std::chrono::milliseconds kStoppedWait{500};

  App(std::shared_ptr<IResolver> resolver, std::function<void()> started,
      QObject* parent = nullptr);
  ~App() override;

  // The application's set-up before Qt starts running: its name and the
  // theme, which starts dark.
  void Initialize();

  // On the main thread once Qt runs: Threads::Main, the event service, the
  // start-up task and, when `show_main_window`, the main window.
  void OnFrameworkInitializationCompleted(bool show_main_window);

  // Publishes AppEvent::Stopped on the worker pool and waits for its
  // handlers, at most kStoppedWait, serving work posted to the main thread
  // meanwhile. Once per run; later requests do nothing.
  void OnShutdownRequested();

  // The start-up task; invalid before the framework start-up.
  std::shared_future<void> StartupTask() const { return startup_; }
  // The main window; null when none is shown (or it failed to load).
  QQuickWindow* MainWindow() const { return main_window_; }
  QQmlApplicationEngine* Engine() const { return engine_.get(); }

 protected:
  // The main window's close request, before the window handles it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<IResolver> resolver_;
  std::function<void()> started_;
  std::unique_ptr<ThemeState> theme_;
  std::shared_ptr<QtMainDispatcher> dispatcher_;
  std::shared_ptr<IEventService> events_;
  std::shared_future<void> startup_;
  // The view models are made before the engine, so that they outlive it.
  std::shared_ptr<IMainViewModel> main_view_model_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> main_window_;
  bool stopped_ = false;
};

}  // namespace quenmarta::ui
