#include "ui/app/app.h"

#include <spdlog/logger.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>

#include "application/env.h"
#include "application/event_service.h"
#include "application/logging.h"
#include "application/tasks.h"
#include "domain/events.h"
#include "ui/viewmodels/qt_main_dispatcher.h"
#include "ui/viewmodels/theme.h"
#include "ui/viewmodels/view_model_base.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui {

namespace {

void LogError(const std::exception_ptr& error, std::string_view what) {
  if (auto logger = Env::Logger()) {
    LogWithException(*logger, spdlog::level::err, error, "{what}", fmt::arg("what", what));
  }
}

}  // namespace

App::App(std::shared_ptr<IResolver> resolver, std::function<void()> started, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), started_(std::move(started)) {}

App::~App() {
  // The window and the engine go first, then the view models they show.
  main_window_.clear();
  engine_.reset();
  main_view_model_.reset();
  if (dispatcher_) dispatcher_->Close();
  if (theme_) ThemeState::SetInstance(nullptr);
}

void App::Initialize() {
  QCoreApplication::setApplicationName(QStringLiteral("Quenmarta"));
  // The logo on the window; on Wayland the desktop entry's Icon= names it.
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/quenmarta/quenmarta.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("quenmarta"));
  // The controls' look is our own style sheet over the Basic style; Linux
  // would otherwise pick Fusion.
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  theme_ = std::make_unique<ThemeState>();
  ThemeState::SetInstance(theme_.get());
}

void App::OnFrameworkInitializationCompleted(bool show_main_window) {
  dispatcher_ = QtMainDispatcher::Install();
  events_ = resolver_->Get<IEventService>();

  startup_ = Tasks::Run([resolver = resolver_, started = started_, events = events_] {
               try {
                 resolver->Get<IRepo>()->Ready().get();
                 resolver->Get<ISyncsSystem>()->Run().get();
                 if (started) started();
                 events->PublishAsync(AppEvent::Started{}).get();
               } catch (...) {
                 // The window stays open; the started callback and event do not follow.
                 LogError(std::current_exception(), "The start-up work failed");
                 throw;
               }
             }).share();

  if (!show_main_window) return;
  main_view_model_ = resolver_->Get<IMainViewModel>();
  engine_ = std::make_unique<QQmlApplicationEngine>();
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine_->setInitialProperties({
      {QStringLiteral("viewModel"), QVariant::fromValue(AsMainViewModel(main_view_model_))},
      {QStringLiteral("version"), QString::fromStdString(Env::Version())},
  });
  engine_->load(QUrl(QString::fromLatin1(kMainWindowUrl)));
  const QList<QObject*> roots = engine_->rootObjects();
  main_window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (main_window_ == nullptr) {
    // Without a window nothing would ever end the loop.
    if (auto logger = Env::Logger()) logger->error("The main window could not be loaded");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return;
  }
  main_window_->installEventFilter(this);
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { OnShutdownRequested(); });
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_window_ && event->type() == QEvent::Close) OnShutdownRequested();
  return QObject::eventFilter(watched, event);
}

void App::OnShutdownRequested() {
  if (stopped_ || !events_) return;
  stopped_ = true;
  std::future<void> published =
      Tasks::Run([events = events_] { events->PublishAsync(AppEvent::Stopped{}).get(); });
  // Handlers may need the main thread: it keeps running posted work (no
  // user input) while it waits, and never longer than kStoppedWait.
  const auto deadline = std::chrono::steady_clock::now() + kStoppedWait;
  while (published.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (auto logger = Env::Logger()) {
        logger->warn("AppEvent.Stopped's handlers did not finish within {ms} ms; closing anyway",
                     fmt::arg("ms", kStoppedWait.count()));
      }
      return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
  }
  try {
    published.get();
  } catch (...) {
    LogError(std::current_exception(), "AppEvent.Stopped's handlers failed");
  }
}

}  // namespace quenmarta::ui
