#pragma once

#include <memory>
#include <vector>

#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "ui/viewmodels/browser_pref_view_model.h"
#include "ui/viewmodels/default_browser_question_view_model.h"
#include "ui/viewmodels/filter_view_model.h"
#include "ui/viewmodels/rule_view_model.h"
#include "ui/viewmodels/settings_view_model.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// The main view: the four tabs, the URL to try with the browser it would
// open, the rescan of the installed browsers and the update dot.
class MainViewModel : public quenmarta::ui::ViewModelBase, public IMainViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(QString launchUrl READ LaunchUrl WRITE SetLaunchUrl NOTIFY launchUrlChanged FINAL)
  Q_PROPERTY(
      QString browserToLaunchName READ BrowserToLaunchName NOTIFY browserToLaunchChanged FINAL)
  Q_PROPERTY(bool isUpdateAvailable READ IsUpdateAvailable NOTIFY isUpdateAvailableChanged FINAL)
  Q_PROPERTY(quenmarta::ui::SettingsViewModel* settingsViewModel READ Settings CONSTANT FINAL)
  Q_PROPERTY(
      quenmarta::ui::BrowserPrefViewModel* browserPrefViewModel READ BrowserPrefs CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::RuleViewModel* ruleViewModel READ Rules CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::FilterViewModel* filterViewModel READ Filters CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::DefaultBrowserQuestionViewModel* defaultBrowserQuestion READ
                 DefaultBrowserQuestion CONSTANT FINAL)
  Q_PROPERTY(QString webSite READ WebSite CONSTANT FINAL)

 public:
  // Takes the tab view models over as its children.
  MainViewModel(std::shared_ptr<IEventService> events, std::shared_ptr<ISyncsSystem> system_sync,
                std::shared_ptr<ILaunchesUrls> launcher, SettingsViewModel* settings,
                BrowserPrefViewModel* browser_prefs, RuleViewModel* rules, FilterViewModel* filters,
                DefaultBrowserQuestionViewModel* default_browser_question,
                QObject* parent = nullptr);
  ~MainViewModel() override;

  const QString& LaunchUrl() const { return launch_url_; }
  const BrowserPtr& BrowserToLaunch() const { return browser_to_launch_; }
  QString BrowserToLaunchName() const;
  bool IsUpdateAvailable() const { return is_update_available_; }
  SettingsViewModel* Settings() const { return settings_; }
  BrowserPrefViewModel* BrowserPrefs() const { return browser_prefs_; }
  RuleViewModel* Rules() const { return rules_; }
  FilterViewModel* Filters() const { return filters_; }
  DefaultBrowserQuestionViewModel* DefaultBrowserQuestion() const {
    return default_browser_question_;
  }

  // The maker's web site, which the Guide links and the download link lead
  // to: an address without a "/" at its end, or "" when the build names no
  // site (the window then shows none of those links).
  const QString& WebSite() const { return web_site_; }
  // Set once, before a view binds it.
  void SetWebSite(QString site) { web_site_ = std::move(site); }

  void SetLaunchUrl(const QString& value);

  Q_INVOKABLE void handleLaunchClicked();
  Q_INVOKABLE void handleRefreshClicked();

 signals:
  void launchUrlChanged();
  void browserToLaunchChanged();
  void isUpdateAvailableChanged();

 private:
  // Asks the launcher which browser `url` would open; only the answer for
  // the newest question is shown.
  // Asks the launcher which browser `url` opens in.
  void Preview(const QString& url);

  std::shared_ptr<ISyncsSystem> system_sync_;
  std::shared_ptr<ILaunchesUrls> launcher_;
  SettingsViewModel* settings_;
  BrowserPrefViewModel* browser_prefs_;
  RuleViewModel* rules_;
  FilterViewModel* filters_;
  DefaultBrowserQuestionViewModel* default_browser_question_;
  QString launch_url_;
  QString web_site_;
  BrowserPtr browser_to_launch_ = Browser::Unknown();
  bool is_update_available_ = false;
  std::uint64_t preview_ = 0;
  // The text changed since the last preview answer was shown.
  bool follow_match_ = false;
  std::vector<Subscriber> subscriptions_;
  Life life_;
};

}  // namespace quenmarta::ui
