// The window mode's run, apart from the rest of the host: it starts the
// updater, which only the window's program links.

#include <spdlog/spdlog.h>

#include "application/logging.h"
#include "application/settings.h"
#include "application/tasks.h"
#include "host/app/quenmarta_app.h"
#include "host/update/auto_updater.h"

namespace quenmarta {

int QuenmartaApp::RunUi() {
  startup_ = Tasks::Run([resolver = resolver_, logger = logger_, stop = updates_stop_.get_token()] {
               try {
                 resolver->Get<IRepo>()->Ready().get();
                 const bool enabled = resolver->Get<settings::AutoUpdateConfig>()->Get();
                 // The loop runs until the window has closed.
                 if (enabled) resolver->Get<AutoUpdater>()->WatchForUpdates(stop);
               } catch (...) {
                 LogWithException(*logger, spdlog::level::err, std::current_exception(),
                                  "The window's start-up task failed");
                 throw;
               }
             }).share();

  int exit_code = 2;
  if (lifetime_) {
    exit_code = lifetime_->Start(args_);
  } else {
    logger_->error("The settings window is not part of this program");
  }
  // Without this the loop's wait of 30 minutes holds the worker pool, and
  // with it the process's exit.
  updates_stop_.request_stop();
  return exit_code;
}

}  // namespace quenmarta
