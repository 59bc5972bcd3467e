#include "ui/viewmodels/settings_view_model.h"

#include "application/effect.h"
#include "ui/models/text.h"

namespace quenmarta::ui {

SettingsViewModel::SettingsViewModel(std::shared_ptr<IEventService> events,
                                     std::shared_ptr<ISetsDefaultBrowser> role_service,
                                     std::shared_ptr<IThemeService> theme,
                                     std::shared_ptr<settings::AutoUpdateConfig> auto_update,
                                     Periods periods, QObject* parent)
    : ViewModelBase(parent),
      role_service_(std::move(role_service)),
      theme_(std::move(theme)),
      auto_update_(std::move(auto_update)),
      periods_(periods) {
  const auto token = life_.Watch();
  subscriptions_.push_back(
      events->Subscribe<UpdateEvent::Available>([token, this](const UpdateEvent::Available& event) {
        const QString version = ToQ(event.Version);
        Life::Then(token, [this, version] { OnUpdateAvailable(version); });
      }));
  if (auto* dark_mode = dynamic_cast<HasProperties*>(&theme_->DarkMode())) {
    subscriptions_.push_back(
        dark_mode->SubscribePropertyChanged([token, this](const HasProperties&, std::string_view) {
          Life::Then(token, [this] { emit darkModeChanged(); });
        }));
  }
  subscriptions_.push_back(
      auto_update_->SubscribePropertyChanged([token, this](const HasProperties&, std::string_view) {
        Life::Then(token, [this] { emit autoUpdateChanged(); });
      }));
  burst_timer_.setSingleShot(true);
  connect(&check_timer_, &QTimer::timeout, this, &SettingsViewModel::CheckDefaultBrowser);
  connect(&burst_timer_, &QTimer::timeout, this, [this] {
    check_timer_.start(periods_.normal);
    CheckDefaultBrowser();
  });
  check_timer_.start(periods_.normal);
  CheckDefaultBrowser();
}

SettingsViewModel::~SettingsViewModel() {
  subscriptions_.clear();
  // A setting that is still loading waits for its load, which reaches the
  // main thread: the settings are let go on the worker pool, never here.
  Tasks::Post([theme = std::move(theme_), auto_update = std::move(auto_update_)]() mutable {
    theme.reset();
    auto_update.reset();
  });
}

void SettingsViewModel::CheckDefaultBrowser() {
  const std::uint64_t check = ++checks_started_;
  const auto token = life_.Watch();
  Background("Checking whether this is the default browser",
             [role = role_service_, token, this, check] {
               const bool is_default = Await([&] { return role->IsDefaultAsync(); });
               Life::Then(token, [this, check, is_default] { OnChecked(check, is_default); });
             });
}

void SettingsViewModel::OnChecked(std::uint64_t check, bool is_default) {
  // Checks may overlap: an answer older than one shown already is dropped.
  if (check < newest_answer_) return;
  newest_answer_ = check;
  if (is_default_browser_ != is_default) {
    is_default_browser_ = is_default;
    emit isDefaultBrowserChanged();
  } else if (burst_timer_.isActive()) {
    // After a toggle the switch may show what it was flipped to: the
    // answer puts it back when nothing changed.
    emit isDefaultBrowserChanged();
  }
  emit checked();
}

void SettingsViewModel::handleToggleDefaultBrowserClicked() {
  const auto token = life_.Watch();
  SetDefaultBrowserFailure(QString());
  Background("Toggling the default browser", [role = role_service_, token, this] {
    QString failure;
    try {
      Await([&] { return role->ToggleDefault(); });
    } catch (...) {
      // The checks that follow show whatever the toggle left; the reason is
      // shown beside the switch, which would otherwise just snap back.
      const auto error = std::current_exception();
      LogFailure("Toggling the default browser", error);
      failure = ToQ(Describe(error));
    }
    Life::Then(token, [this, failure] {
      SetDefaultBrowserFailure(failure);
      CheckMoreOften();
    });
  });
}

void SettingsViewModel::SetDefaultBrowserFailure(const QString& failure) {
  if (default_browser_failure_ == failure) return;
  default_browser_failure_ = failure;
  emit defaultBrowserFailureChanged();
}

void SettingsViewModel::CheckMoreOften() {
  // A new toggle restarts the burst: it ends 30 s after the last toggle.
  burst_timer_.start(periods_.burst);
  check_timer_.start(periods_.fast);
  CheckDefaultBrowser();
}

void SettingsViewModel::handleToggleDarkModeClicked() {
  Background("Toggling dark mode", [theme = theme_] { theme->ToggleDarkMode().get(); });
}

void SettingsViewModel::handleToggleAutoUpdateClicked() {
  Background("Toggling automatic updates",
             [setting = auto_update_] { setting->Set(!setting->Value()); });
}

void SettingsViewModel::OnUpdateAvailable(const QString& version) {
  if (!is_update_available_) {
    is_update_available_ = true;
    emit isUpdateAvailableChanged();
  }
  if (next_version_ != version) {
    next_version_ = version;
    emit nextVersionChanged();
  }
}

}  // namespace quenmarta::ui
