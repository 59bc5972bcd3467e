#include "ui/viewmodels/window_graph.h"

#include "application/settings.h"
#include "domain/text.h"
#include "ui/viewmodels/theme.h"

namespace quenmarta::ui {

QString WebSiteAddress(std::string_view site) {
  std::string_view address = TrimWhiteSpace(site);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
}

std::shared_ptr<MainViewModel> BuildMainViewModel(const WindowServices& services) {
  const auto& events = services.events;
  const auto& repo = services.repo;
  auto rules = std::make_unique<RuleViewModel>(repo, events);
  rules->Init();
  auto filters = std::make_unique<FilterViewModel>(repo, events);
  filters->Init();
  auto launcher = services.launcher();
  auto dark_mode =
      std::make_shared<settings::DarkModeConfig>(std::string(settings::DarkModeConfig::kKey),
                                                 settings::DarkModeConfig::kDefault, repo, events);
  auto theme = std::make_shared<ThemeService>(events, std::move(dark_mode));
  auto auto_update = std::make_shared<settings::AutoUpdateConfig>(
      std::string(settings::AutoUpdateConfig::kKey), settings::AutoUpdateConfig::kDefault, repo,
      events);
  auto settings_view_model =
      std::make_unique<SettingsViewModel>(events, services.default_browser(), std::move(theme),
                                          std::move(auto_update), services.periods);
  settings_view_model->SetUpdatesBuiltIn(services.updates_built_in);
  auto browser_prefs = std::make_unique<BrowserPrefViewModel>(repo, events);
  auto system_sync = services.system_sync();
  auto question = std::make_unique<DefaultBrowserQuestionViewModel>(
      services.default_browser_question ? services.default_browser_question
                                        : std::make_shared<DefaultBrowserQuestion>());
  auto main = std::make_shared<MainViewModel>(
      events, std::move(system_sync), std::move(launcher), settings_view_model.release(),
      browser_prefs.release(), rules.release(), filters.release(), question.release());
  main->SetWebSite(WebSiteAddress(services.web_site));
  return main;
}

}  // namespace quenmarta::ui
