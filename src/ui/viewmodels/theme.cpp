#include "ui/viewmodels/theme.h"

#include "application/tasks.h"
#include "application/threads.h"
#include "ui/viewmodels/support.h"

namespace quenmarta::ui {

std::atomic<ThemeState*> ThemeState::instance_{nullptr};

void ThemeState::SetDark(bool value) {
  if (dark_ == value) return;
  dark_ = value;
  emit darkChanged();
}

ThemeState* ThemeForeign::create(QQmlEngine*, QJSEngine*) {
  ThemeState* state = ThemeState::Instance();
  // The application owns it, not the engine.
  if (state) QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
  return state;
}

ThemeService::ThemeService(std::shared_ptr<IEventService> events,
                           std::shared_ptr<settings::DarkModeConfig> dark_mode)
    : dark_mode_(std::move(dark_mode)) {
  std::weak_ptr<settings::DarkModeConfig> weak = dark_mode_;
  subscriptions_.push_back(
      dark_mode_->SubscribePropertyChanged([weak](const HasProperties&, std::string_view) {
        if (auto config = weak.lock()) ApplyTheme(config->Value());
      }));
  subscriptions_.push_back(events->Subscribe<DbEvent::Ready>(
      [weak](const DbEvent::Ready&) {
        Background("Reading the dark-mode setting", [weak] {
          auto config = weak.lock();
          if (!config) return;
          config->Get();
          // The value is taken on the main thread, where the setting's
          // changes are applied too: a value read here could be older than
          // a change the user made meanwhile, and would undo it.
          if (!ThemeState::Instance()) return;
          Threads::Main::Invoke<bool>(std::function<bool()>([raw = config.get()] {
            ThemeState* state = ThemeState::Instance();
            if (!state) return false;
            state->SetDark(raw->Value());
            return true;
          }));
        });
        return Tasks::Completed();
      },
      DbEvent::Ready::Instance()));
}

ThemeService::~ThemeService() {
  subscriptions_.clear();
  // A setting that is still loading waits for its load, which reaches the
  // main thread: it is let go on the worker pool, never here.
  Tasks::Post([config = std::move(dark_mode_)]() mutable { config.reset(); });
}

std::future<void> ThemeService::ToggleDarkMode() {
  return Tasks::Run([config = dark_mode_] { config->Set(!IsDarkModeActive()); });
}

bool ThemeService::ApplyTheme(bool dark) {
  if (!ThemeState::Instance()) return false;
  return Threads::Main::Invoke<bool>(std::function<bool()>([dark] {
    ThemeState* state = ThemeState::Instance();
    if (!state || state->Dark() == dark) return false;
    state->SetDark(dark);
    return true;
  }));
}

bool ThemeService::IsDarkModeActive() {
  if (!ThemeState::Instance()) return true;
  return Threads::Main::Invoke<bool>(std::function<bool()>([] {
    ThemeState* state = ThemeState::Instance();
    return !state || state->Dark();
  }));
}

}  // namespace quenmarta::ui
