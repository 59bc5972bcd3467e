#include "ui/viewmodels/main_view_model.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

MainViewModel::MainViewModel(std::shared_ptr<IEventService> events,
                             std::shared_ptr<ISyncsSystem> system_sync,
                             std::shared_ptr<ILaunchesUrls> launcher, SettingsViewModel* settings,
                             BrowserPrefViewModel* browser_prefs, RuleViewModel* rules,
                             FilterViewModel* filters,
                             DefaultBrowserQuestionViewModel* default_browser_question,
                             QObject* parent)
    : ViewModelBase(parent),
      system_sync_(std::move(system_sync)),
      launcher_(std::move(launcher)),
      settings_(settings),
      browser_prefs_(browser_prefs),
      rules_(rules),
      filters_(filters),
      default_browser_question_(default_browser_question) {
  for (QObject* child : {static_cast<QObject*>(settings_), static_cast<QObject*>(browser_prefs_),
                         static_cast<QObject*>(rules_), static_cast<QObject*>(filters_),
                         static_cast<QObject*>(default_browser_question_)}) {
    child->setParent(this);
  }
  const auto token = life_.Watch();
  subscriptions_.push_back(
      events->Subscribe<UpdateEvent::Available>([token, this](const UpdateEvent::Available&) {
        Life::Then(token, [this] {
          if (is_update_available_) return;
          is_update_available_ = true;
          emit isUpdateAvailableChanged();
        });
      }));
  // The preview follows edits of the rules.
  auto on_rule_changed = [token, this] { Life::Then(token, [this] { Preview(launch_url_); }); };
  subscriptions_.push_back(events->Subscribe<RuleEvent::Added>(
      [on_rule_changed](const RuleEvent::Added&) { on_rule_changed(); }));
  subscriptions_.push_back(events->Subscribe<RuleEvent::Updated>(
      [on_rule_changed](const RuleEvent::Updated&) { on_rule_changed(); }));
  subscriptions_.push_back(events->Subscribe<RuleEvent::Removed>(
      [on_rule_changed](const RuleEvent::Removed&) { on_rule_changed(); }));
}

MainViewModel::~MainViewModel() { subscriptions_.clear(); }

QString MainViewModel::BrowserToLaunchName() const {
  return browser_to_launch_ ? ToQ(browser_to_launch_->CosmeticName) : QString();
}

void MainViewModel::SetLaunchUrl(const QString& value) {
  if (launch_url_ == value) return;
  launch_url_ = value;
  // The rules tab shows the rule that the new text matches.
  follow_match_ = true;
  Preview(value);
  emit launchUrlChanged();
}

void MainViewModel::Preview(const QString& url) {
  const std::uint64_t preview = ++preview_;
  const auto token = life_.Watch();
  Background("Previewing the browser for a link",
             [launcher = launcher_, url = FromQ(url), token, this, preview] {
               LaunchMatch match = Await([&] { return launcher->GetMatchAsync(url, ""); });
               const std::int32_t rule_id = match.Rule ? match.Rule->Id : 0;
               Life::Then(token, [this, preview, rule_id, browser = std::move(match.Browser)] {
                 // An answer to an older text would describe a URL no longer typed.
                 if (preview != preview_) return;
                 // Only a change of the text moves the selection: an edit, a promote
                 // or a demote keeps the rule the user selected.
                 if (follow_match_) {
                   follow_match_ = false;
                   rules_->SelectMatched(rule_id);
                 }
                 if (browser_to_launch_ == browser) return;
                 browser_to_launch_ = browser;
                 emit browserToLaunchChanged();
               });
             });
}

void MainViewModel::handleLaunchClicked() {
  Background("Launching a link", [launcher = launcher_, url = FromQ(launch_url_)] {
    Await([&] { return launcher->LaunchAsync({url}); });
  });
}

void MainViewModel::handleRefreshClicked() {
  Background("Scanning for browsers and profiles",
             [sync = system_sync_] { Await([&] { return sync->SyncWithSystem(); }); });
}

}  // namespace quenmarta::ui
