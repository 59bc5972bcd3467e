#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app/ui_application.h"
#include "ui/app/qt_log_bridge.h"

class QGuiApplication;

namespace quenmarta::ui {

class App;

// AppKit's hand-over of links to the running application as Qt delivers it:
// a QFileOpenEvent (with the link as its URL) sent to the application
// object. Qt sends it on macOS only.
class QtFileOpenEvents final : public QObject, public IMacApplicationEvents {
  Q_OBJECT

 public:
  // Watches the events sent to `application` itself (a filter on the
  // application sees every object's events; the others are not looked at).
  explicit QtFileOpenEvents(QObject* application);
  ~QtFileOpenEvents() override;

  std::unique_ptr<IActivationSubscription> SubscribeOpenUrls(OpenUrlsHandler handler) override;
  std::unique_ptr<IActivationSubscription> SubscribeReopen(ReopenHandler handler) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Handlers;
  std::shared_ptr<Handlers> handlers_;
  QObject* application_;
};

// The classic desktop lifetime over Qt: the Qt application, our App and its
// main window; Start runs Qt's event loop until the main window has closed.
class QtDesktopLifetime final : public IClassicDesktopLifetime {
 public:
  // `argc` and `argv` are the process's, as Qt wants them; they must
  // outlive the lifetime.
  QtDesktopLifetime(int& argc, char** argv);
  ~QtDesktopLifetime() override;

  // Creates the Qt application and the App, and runs the App's start-up.
  void SetUp(const UiAppBuilder& builder, bool show_main_window = true);

  int Start(const std::vector<std::string>& args) override;
  IActivatableLifetime* TryGetActivatableLifetime() override;

  App* Application() const { return app_.get(); }

 private:
  int& argc_;
  char** argv_;
  std::unique_ptr<QGuiApplication> qt_application_;
  std::shared_ptr<QtFileOpenEvents> file_open_events_;
  std::unique_ptr<IActivatableLifetime> activatable_;
  std::unique_ptr<App> app_;
};

// Qt as the host's UI toolkit.
class QtUiToolkit final : public IUiToolkit {
 public:
  QtUiToolkit(int& argc, char** argv, QtLogBridge::LoggerSource loggers);
  ~QtUiToolkit() override;

  void SetupWithClassicDesktopLifetime(const UiAppBuilder& builder,
                                       const std::vector<std::string>& args,
                                       const LifetimeCreated& created) override;

 private:
  int& argc_;
  char** argv_;
  QtLogBridge::LoggerSource loggers_;
  std::optional<QtLogBridge> log_bridge_;
};

}  // namespace quenmarta::ui
