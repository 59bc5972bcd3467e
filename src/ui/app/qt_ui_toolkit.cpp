#include "ui/app/qt_ui_toolkit.h"

#include <QFileOpenEvent>
#include <QFont>
#include <QGuiApplication>
#include <QUrl>
#include <mutex>

#include "ui/app/app.h"

namespace quenmarta::ui {

struct QtFileOpenEvents::Handlers {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, OpenUrlsHandler> open_urls;
};

namespace {

class HandlerSubscription final : public IActivationSubscription {
 public:
  explicit HandlerSubscription(std::function<void()> end) : end_(std::move(end)) {}
  ~HandlerSubscription() override {
    if (end_) end_();
  }

 private:
  std::function<void()> end_;
};

}  // namespace

QtFileOpenEvents::QtFileOpenEvents(QObject* application)
    : handlers_(std::make_shared<Handlers>()), application_(application) {
  application->installEventFilter(this);
}

QtFileOpenEvents::~QtFileOpenEvents() = default;

std::unique_ptr<IActivationSubscription> QtFileOpenEvents::SubscribeOpenUrls(
    OpenUrlsHandler handler) {
  std::lock_guard lock(handlers_->mutex);
  const std::uint64_t id = handlers_->next++;
  handlers_->open_urls.emplace(id, std::move(handler));
  return std::make_unique<HandlerSubscription>([weak = std::weak_ptr<Handlers>(handlers_), id] {
    if (auto handlers = weak.lock()) {
      std::lock_guard guard(handlers->mutex);
      handlers->open_urls.erase(id);
    }
  });
}

std::unique_ptr<IActivationSubscription> QtFileOpenEvents::SubscribeReopen(ReopenHandler) {
  // Qt reports no reopen of a running application apart from its
  // activation, which carries nothing the router needs.
  return std::make_unique<HandlerSubscription>(nullptr);
}

bool QtFileOpenEvents::eventFilter(QObject* watched, QEvent* event) {
  // The system hands links to the application object. Events for other
  // objects are not read here: some were made on a worker thread and
  // handed over through Qt's event queue (the main dispatcher's wake-ups),
  // and only Qt, whose queue lock orders them, touches them.
  if (watched != application_) return false;
  if (event->type() != QEvent::FileOpen) return QObject::eventFilter(watched, event);
  const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
  const std::vector<std::string> urls = {url.toString(QUrl::FullyEncoded).toStdString()};
  std::vector<OpenUrlsHandler> handlers;
  {
    std::lock_guard lock(handlers_->mutex);
    for (const auto& [id, handler] : handlers_->open_urls) handlers.push_back(handler);
  }
  for (const OpenUrlsHandler& handler : handlers) handler(urls);
  return true;
}

QtDesktopLifetime::QtDesktopLifetime(int& argc, char** argv) : argc_(argc), argv_(argv) {}

QtDesktopLifetime::~QtDesktopLifetime() {
  // The App (engine, window, view models) before the Qt application.
  app_.reset();
  activatable_.reset();
  file_open_events_.reset();
  qt_application_.reset();
}

void QtDesktopLifetime::SetUp(const UiAppBuilder& builder, bool show_main_window) {
  qt_application_ = std::make_unique<QGuiApplication>(argc_, argv_);
  if (!builder.FontFamily.empty()) {
    QGuiApplication::setFont(QFont(QString::fromStdString(builder.FontFamily)));
  }
  file_open_events_ = std::make_shared<QtFileOpenEvents>(qt_application_.get());
#ifdef Q_OS_MACOS
  activatable_ = std::make_unique<MacActivatableLifetime>(file_open_events_);
#endif
  app_ = std::make_unique<App>(builder.Resolver, builder.Started);
  app_->Initialize();
  app_->OnFrameworkInitializationCompleted(show_main_window);
}

int QtDesktopLifetime::Start(const std::vector<std::string>&) {
  if (!qt_application_) return 2;
  const int exit_code = QGuiApplication::exec();
  // The window, the engine and the view models end with the loop.
  app_.reset();
  return exit_code;
}

IActivatableLifetime* QtDesktopLifetime::TryGetActivatableLifetime() { return activatable_.get(); }

QtUiToolkit::QtUiToolkit(int& argc, char** argv, QtLogBridge::LoggerSource loggers)
    : argc_(argc), argv_(argv), loggers_(std::move(loggers)) {}

QtUiToolkit::~QtUiToolkit() = default;

void QtUiToolkit::SetupWithClassicDesktopLifetime(const UiAppBuilder& builder,
                                                  const std::vector<std::string>&,
                                                  const LifetimeCreated& created) {
  // Before the Qt application, so that the platform plugin's own messages
  // arrive too.
  if (loggers_) log_bridge_.emplace(loggers_, builder.ToolkitLogLevel);
  auto lifetime = std::make_shared<QtDesktopLifetime>(argc_, argv_);
  created(lifetime);
  lifetime->SetUp(builder);
}

}  // namespace quenmarta::ui
