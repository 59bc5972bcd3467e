#include "ui/viewmodels/design_time_composition.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include "application/native_messaging.h"
#include "application/settings.h"
#include "domain/errors.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui {

namespace {
std::shared_ptr<spdlog::logger> Silent(const std::string& name) {
  return std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
}
}  // namespace

DesignTimeComposition::DesignTimeComposition() {
  std::string name = (std::filesystem::temp_directory_path() / "quenmarta-design-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw InvalidOperationError("Cannot create the design-time database folder.");
  }
  folder_ = name;
}

DesignTimeComposition::~DesignTimeComposition() {
  // The repository may still be opening the file: wait for that first.
  // Waiting does not throw: a failed opening is only kept in the future.
  if (repo_) repo_->Ready().wait();
  repo_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::shared_ptr<IEventService> DesignTimeComposition::EnsureEvents() {
  std::lock_guard lock(lock_);
  if (!events_) events_ = std::make_shared<EventService>();
  return events_;
}

std::shared_ptr<SqliteRepo> DesignTimeComposition::EnsureRepo() {
  std::lock_guard lock(lock_);
  if (repo_) return repo_;
  repo_ = std::make_shared<SqliteRepo>(EnsureEvents(), Silent("SqliteRepo"));
  Tasks::Post([repo = repo_, path = (folder_ / "app.db").string()] { repo->Init(path); });
  return repo_;
}

std::shared_ptr<DefaultBrowserQuestion> DesignTimeComposition::EnsureDefaultBrowserQuestion() {
  std::lock_guard lock(lock_);
  if (!default_browser_question_) {
    default_browser_question_ = std::make_shared<DefaultBrowserQuestion>();
  }
  return default_browser_question_;
}

std::shared_ptr<void> DesignTimeComposition::ResolveType(std::type_index type) {
  if (type == typeid(IMainViewModel)) {
    WindowServices services;
    services.events = EnsureEvents();
    services.repo = EnsureRepo();
    services.launcher = [] { return std::make_shared<EmptyLaunchService>(); };
    services.default_browser = [] { return std::make_shared<EmptyBrowserService>(); };
    services.system_sync = [] { return std::make_shared<EmptySystemSyncService>(); };
    services.default_browser_question = EnsureDefaultBrowserQuestion();
    std::shared_ptr<IMainViewModel> root = BuildMainViewModel(services);
    return std::static_pointer_cast<void>(root);
  }
  if (type == typeid(IEventService)) return std::static_pointer_cast<void>(EnsureEvents());
  if (type == typeid(IRepo)) {
    std::shared_ptr<IRepo> repo = EnsureRepo();
    return std::static_pointer_cast<void>(repo);
  }
  if (type == typeid(ISyncsSystem)) {
    std::shared_ptr<ISyncsSystem> sync = std::make_shared<EmptySystemSyncService>();
    return std::static_pointer_cast<void>(sync);
  }
  if (type == typeid(ILaunchesUrls)) {
    std::shared_ptr<ILaunchesUrls> launcher = std::make_shared<EmptyLaunchService>();
    return std::static_pointer_cast<void>(launcher);
  }
  if (type == typeid(INativeMessageService)) {
    std::shared_ptr<INativeMessageService> service =
        std::make_shared<NativeMessageService>(EnsureEvents(), Silent("NativeMessageService"));
    return std::static_pointer_cast<void>(service);
  }
  if (type == typeid(settings::AutoUpdateConfig)) {
    return std::static_pointer_cast<void>(std::make_shared<settings::AutoUpdateConfig>(
        std::string(settings::AutoUpdateConfig::kKey), settings::AutoUpdateConfig::kDefault,
        EnsureRepo(), EnsureEvents()));
  }
  throw InvalidOperationError(std::string("Cannot resolve composition root of type ") +
                              type.name() + ".");
}

}  // namespace quenmarta::ui
