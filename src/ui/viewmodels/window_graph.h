#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "application/contracts/repo.h"
#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "ui/viewmodels/main_view_model.h"

namespace quenmarta::ui {

// What the window's object graph is built over. The factories are called
// in the order the graph needs them, each once.
struct WindowServices {
  std::shared_ptr<IEventService> events;
  std::shared_ptr<IRepo> repo;
  std::function<std::shared_ptr<ILaunchesUrls>()> launcher;
  std::function<std::shared_ptr<ISetsDefaultBrowser>()> default_browser;
  std::function<std::shared_ptr<ISyncsSystem>()> system_sync;
  SettingsViewModel::Periods periods = {};
  // The start-up's question whether to become the default browser; a
  // question of its own, never asked, when none is given.
  std::shared_ptr<DefaultBrowserQuestion> default_browser_question = nullptr;
  // The maker's web site for the Guide and download links; blank: none.
  std::string web_site = {};
  // Whether the build updates itself (it names an update feed).
  bool updates_built_in = false;
};

// The address of a configured web site as the window joins its pages to
// it: without the white space around it and the "/"s at its end; "" when
// it is blank.
QString WebSiteAddress(std::string_view site);

// A new graph of the window's view models over `services`: the rules and
// filters tabs (initialised), the launcher, the dark-mode setting with its
// theme service, the auto-update setting with the settings tab, the apps
// tab, the system synchronisation, the default-browser question, and the
// main view model holding them, with the web site and whether the build
// updates itself.
// Destroy it on the main thread.
std::shared_ptr<MainViewModel> BuildMainViewModel(const WindowServices& services);

// The main view model behind the composition's IMainViewModel root.
inline MainViewModel* AsMainViewModel(const std::shared_ptr<IMainViewModel>& root) {
  return dynamic_cast<MainViewModel*>(root.get());
}

}  // namespace quenmarta::ui
