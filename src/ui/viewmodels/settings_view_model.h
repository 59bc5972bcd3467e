#pragma once

#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "application/settings.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// How often the settings tab asks whether this program is the default
// browser.
struct SettingsPeriods {
  std::chrono::milliseconds normal{10'000};
  std::chrono::milliseconds fast{1'000};
  // How long the fast checks last after a toggle.
  std::chrono::milliseconds burst{30'000};
};

// The Settings tab: whether this program is the default browser (checked
// every 10 s, every second for 30 s after a toggle), dark mode, automatic
// updates and the notice of an available update.
class SettingsViewModel : public quenmarta::ui::ViewModelBase, public ISettingsViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(bool isDefaultBrowser READ IsDefaultBrowser NOTIFY isDefaultBrowserChanged FINAL)
  Q_PROPERTY(QString defaultBrowserFailure READ DefaultBrowserFailure NOTIFY
                 defaultBrowserFailureChanged FINAL)
  Q_PROPERTY(bool isUpdateAvailable READ IsUpdateAvailable NOTIFY isUpdateAvailableChanged FINAL)
  Q_PROPERTY(QString nextVersion READ NextVersion NOTIFY nextVersionChanged FINAL)
  Q_PROPERTY(bool darkMode READ DarkMode NOTIFY darkModeChanged FINAL)
  Q_PROPERTY(bool autoUpdate READ AutoUpdate NOTIFY autoUpdateChanged FINAL)
  Q_PROPERTY(bool updatesBuiltIn READ UpdatesBuiltIn CONSTANT FINAL)

 public:
  using Periods = SettingsPeriods;

  // Starts checking the default browser at once.
  SettingsViewModel(std::shared_ptr<IEventService> events,
                    std::shared_ptr<ISetsDefaultBrowser> role_service,
                    std::shared_ptr<IThemeService> theme,
                    std::shared_ptr<settings::AutoUpdateConfig> auto_update,
                    Periods periods = Periods(), QObject* parent = nullptr);
  ~SettingsViewModel() override;

  bool IsDefaultBrowser() const { return is_default_browser_; }
  // Why the last toggle of the default browser failed; empty after one that
  // succeeded, and while a toggle runs.
  const QString& DefaultBrowserFailure() const { return default_browser_failure_; }
  bool IsUpdateAvailable() const { return is_update_available_; }
  const QString& NextVersion() const { return next_version_; }
  bool DarkMode() const { return theme_->DarkMode().Value(); }
  bool AutoUpdate() const { return auto_update_->Value(); }
  // Whether this build can update itself (it has an update feed); without
  // one the auto-update setting changes nothing, and the tab says so.
  bool UpdatesBuiltIn() const { return updates_built_in_; }
  // Set once, before a view binds it.
  void SetUpdatesBuiltIn(bool value) { updates_built_in_ = value; }
  IThemeService& Theme() const { return *theme_; }
  // The check timer's period now.
  std::chrono::milliseconds CheckPeriod() const { return check_timer_.intervalAsDuration(); }

  Q_INVOKABLE void handleToggleDefaultBrowserClicked();
  Q_INVOKABLE void handleToggleDarkModeClicked();
  Q_INVOKABLE void handleToggleAutoUpdateClicked();

  // Asks the role service; the answer sets isDefaultBrowser.
  void CheckDefaultBrowser();

 signals:
  void isDefaultBrowserChanged();
  void defaultBrowserFailureChanged();
  void isUpdateAvailableChanged();
  void nextVersionChanged();
  void darkModeChanged();
  void autoUpdateChanged();
  // A check has answered.
  void checked();

 private:
  void CheckMoreOften();
  void SetDefaultBrowserFailure(const QString& failure);
  void OnChecked(std::uint64_t check, bool is_default);
  void OnUpdateAvailable(const QString& version);

  std::shared_ptr<ISetsDefaultBrowser> role_service_;
  std::shared_ptr<IThemeService> theme_;
  std::shared_ptr<settings::AutoUpdateConfig> auto_update_;
  Periods periods_;
  QTimer check_timer_;
  QTimer burst_timer_;
  std::uint64_t checks_started_ = 0;
  std::uint64_t newest_answer_ = 0;
  bool is_default_browser_ = false;
  QString default_browser_failure_;
  bool is_update_available_ = false;
  bool updates_built_in_ = true;
  QString next_version_;
  std::vector<Subscriber> subscriptions_;
  Life life_;
};

}  // namespace quenmarta::ui
