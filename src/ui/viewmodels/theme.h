#pragma once

#include <QObject>
#include <QQmlEngine>
#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "application/settings.h"

namespace quenmarta::ui {

// The window's theme variant: dark or light. One per application, created
// by the window and made known with SetInstance; QML reads it as `Theme`.
class ThemeState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ Dark NOTIFY darkChanged FINAL)

 public:
  using QObject::QObject;

  bool Dark() const { return dark_; }
  void SetDark(bool value);

  // The application's theme; null while no window runs.
  static ThemeState* Instance() { return instance_.load(); }
  static void SetInstance(ThemeState* state) { instance_.store(state); }

 signals:
  void darkChanged();

 private:
  bool dark_ = true;
  static std::atomic<ThemeState*> instance_;
};

// Registers ThemeState as the QML singleton `Theme`: the object the
// application set, never a new one.
class ThemeForeign {
  Q_GADGET
  QML_FOREIGN(quenmarta::ui::ThemeState)
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON

 public:
  static ThemeState* create(QQmlEngine*, QJSEngine*);

 private:
  ThemeForeign() = default;
};

// Keeps the dark-mode setting and the window's theme in step: the theme
// follows the stored value once the database is ready and every change of
// the setting afterwards.
class ThemeService final : public IThemeService {
 public:
  ThemeService(std::shared_ptr<IEventService> events,
               std::shared_ptr<settings::DarkModeConfig> dark_mode);
  ~ThemeService() override;

  IConfig<bool>& DarkMode() override { return *dark_mode_; }
  // Stores the opposite of the theme now shown; the theme follows the
  // setting's change.
  std::future<void> ToggleDarkMode() override;

  // Shows the dark or light theme; false when no window runs or it shows
  // that one already. Any thread.
  static bool ApplyTheme(bool dark);
  // True when the window shows the dark theme, or when no window runs.
  static bool IsDarkModeActive();

 private:
  std::shared_ptr<settings::DarkModeConfig> dark_mode_;
  std::vector<Subscriber> subscriptions_;
};

}  // namespace quenmarta::ui
