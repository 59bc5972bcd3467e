/*
 * Builds the Linux program's objects by type: a static table maps each root type to a lambda that
 * assembles it from the composition's singletons and fresh helpers, and ResolveType looks the type
 * up and runs that lambda. Singletons are made lazily with a lock-free load, then the recursive
 * lock, then a second load, so one Ensure method can call another while the lock is held. Dispose
 * closes the database, clears every slot and releases the registered disposables last-first, after
 * which the Ensure methods make fresh objects.
 */
#include "host/composition/linux_composition.h"

#include <cxxabi.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <type_traits>

#include "application/native_messaging.h"
#include "application/settings.h"
#include "application/system_sync.h"
#include "application/tasks.h"
#include "application/url_launcher.h"
#include "domain/errors.h"
#include "host/app/quenmarta_app.h"
#include "host/app/typed_logger.h"
#include "host/logging/logger_factory_setup.h"
#include "host/update/install_layout.h"
#include "infrastructure/services/linux/linux_browser_service.h"
#include "platform/linux/last_resort_browser.h"
#include "platform/linux/linux_default_browser_service.h"
#include "platform/linux/linux_desktop_service.h"
#include "platform/linux/linux_notifier.h"
#include "platform/linux/program_paths.h"

namespace quenmarta {

namespace {

// Demangles the type's name for the error message; when __cxa_demangle fails (nonzero status or a
// null result) the raw implementation name is used instead, and the unique_ptr frees the
// demangler's buffer with std::free.
std::string FullName(std::type_index type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The root as its key type, then type-erased: the resolver casts the
// pointer back to `Key`, so it must point at the `Key` part of the object
// (which for a class with several bases is not always its start). `Key` is
// never deduced.
template <typename Key>
std::shared_ptr<void> Erase(std::type_identity_t<std::shared_ptr<Key>> value) {
  return std::static_pointer_cast<void>(std::move(value));
}

// The program the desktop entry and the manifests start: the route
// program, also when the window's program writes them, and in a managed
// installation through the "current" link, which updates move.
std::string EntryProgram() {
  return InstalledAppLocator(InstallLayout::Default(), RouteProgramPath())
      .StableExecutable()
      .string();
}

// Each call makes a new browser service with its own new default-browser service, so the sync and
// URL-launcher roots never share one.
std::shared_ptr<LinuxBrowserService> NewBrowserService(LinuxComposition& c) {
  return std::make_shared<LinuxBrowserService>(c.NewDefaultBrowserService(),
                                               LinuxFolders::ForCurrentUser(), &Proc::Run,
                                               c.LoggerFor("LinuxBrowserService"));
}

// Where links go that the rules did not open: the browser that was the
// default before this program, never this program again.
std::shared_ptr<LastResortBrowser> NewLastResortBrowser(LinuxComposition& c) {
  // The list holds both this process's own path and the entry program's path, which can differ, as
  // when a managed installation's stable link points at the running file.
  return std::make_shared<LastResortBrowser>(
      Env::AppDataPath(), LinuxFolders::ForCurrentUser().applications,
      std::vector<std::string>{CurrentExecutablePath(), EntryProgram()}, &Proc::Run,
      c.LoggerFor("LastResortBrowser"));
}

std::shared_ptr<NativeMessageService> NewNativeMessageService(LinuxComposition& c) {
  NativeHostIdentity identity = NativeHostIdentity::ForThisProcess();
  // The identity stays this process's except for the executable, which becomes the entry program,
  // so what the service writes starts the route program.
  identity.executable = EntryProgram();
  return std::make_shared<NativeMessageService>(c.EnsureEvents(),
                                                c.LoggerFor("NativeMessageService"), identity);
}

}  // namespace

std::map<std::type_index, LinuxComposition::Root>& LinuxComposition::Roots() {
  // A function-local static, built once on first use whatever the static initialisation order, so
  // AddRoot from another module can extend it; every lambda returns a new object, and only what it
  // gets from the Ensure methods is shared.
  static std::map<std::type_index, Root> roots = {
      {typeid(IEventService),
       [](LinuxComposition& c) { return Erase<IEventService>(c.EnsureEvents()); }},
      {typeid(IRepo), [](LinuxComposition& c) { return Erase<IRepo>(c.EnsureRepo()); }},
      {typeid(ISyncsSystem),
       [](LinuxComposition& c) {
         auto events = c.EnsureEvents();
         c.EnsureLoggerFactory();
         auto repo = c.EnsureRepo();
         // xdg-settings asks nobody: the start-up request registers only
         // once the user said yes in the window.
         auto asking = std::make_shared<ConfirmedDefaultBrowserService>(
             c.NewDefaultBrowserService(), c.EnsureDefaultBrowserQuestion());
         // The last-asked setting shares this root's repository and event bus and takes its key
         // and default from the setting class itself.
         return Erase<ISyncsSystem>(std::make_shared<SystemSyncService>(
             asking, NewBrowserService(c), NewNativeMessageService(c),
             std::make_shared<settings::LastAskedToBeDefaultBrowser>(
                 std::make_shared<SystemTime>(),
                 std::string(settings::LastAskedToBeDefaultBrowser::kKey),
                 settings::LastAskedToBeDefaultBrowser::kDefault, repo, events),
             repo, c.LoggerFor("SystemSyncService")));
       }},
      {typeid(ILaunchesUrls),
       [](LinuxComposition& c) {
         auto repo = c.EnsureRepo();
         auto notifier = c.EnsureNotifier();
         auto events = c.EnsureEvents();
         c.EnsureLoggerFactory();
         auto launcher = std::make_shared<UrlLauncher>(
             repo, notifier, NewBrowserService(c),
             std::make_shared<LinuxDesktopService>(c.LoggerFor("LinuxDesktopService")), events,
             c.LoggerFor("UrlLauncher"), NewLastResortBrowser(c));
         // Init runs before the launcher is handed out, so every resolver receives one that is
         // already initialised.
         launcher->Init();
         return Erase<ILaunchesUrls>(launcher);
       }},
      {typeid(INativeMessageService),
       [](LinuxComposition& c) {
         return Erase<INativeMessageService>(NewNativeMessageService(c));
       }},
      {typeid(settings::AutoUpdateConfig),
       [](LinuxComposition& c) {
         auto repo = c.EnsureRepo();
         // A new config object per resolution, all over the same key, repository and event bus.
         return Erase<settings::AutoUpdateConfig>(std::make_shared<settings::AutoUpdateConfig>(
             std::string(settings::AutoUpdateConfig::kKey), settings::AutoUpdateConfig::kDefault,
             repo, c.EnsureEvents()));
       }},
      {typeid(TypedLogger<QuenmartaApp>),
       [](LinuxComposition& c) {
         return Erase<TypedLogger<QuenmartaApp>>(
             std::make_shared<TypedLogger<QuenmartaApp>>(c.LoggerFor("QuenmartaApp")));
       }},
  };
  return roots;
}

// operator[] replaces an existing root for the same type, so a later AddRoot overrides a built-in
// one; the table takes no lock, so every call has to finish before any resolution.
void LinuxComposition::AddRoot(std::type_index type, Root root) { Roots()[type] = std::move(root); }

// Room for the one kind of disposable that is ever registered, the logger factory, so its first
// push_back needs no reallocation.
LinuxComposition::LinuxComposition(bool route) : route_(route) { disposables_.reserve(1); }

LinuxComposition::~LinuxComposition() = default;

std::shared_ptr<void> LinuxComposition::ResolveType(std::type_index type) {
  const auto& roots = Roots();
  const auto found = roots.find(type);
  if (found == roots.end()) {
    // For example, resolving an unregistered type quenmarta::Foo throws with "Cannot resolve
    // composition root of type quenmarta::Foo.".
    throw InvalidOperationError("Cannot resolve composition root of type " + FullName(type) + ".");
  }
  // The root runs outside any lock; only the Ensure methods it calls take lock_.
  return found->second(*this);
}

std::shared_ptr<LoggerFactory> LinuxComposition::EnsureLoggerFactory() {
  // The first load skips the lock once the factory exists; the second, under the lock, keeps two
  // threads that both saw null from making two factories.
  if (auto factory = logger_factory_.load()) return factory;
  std::lock_guard lock(lock_);
  if (auto factory = logger_factory_.load()) return factory;
  auto factory = std::make_shared<LoggerFactory>();
  // Configured before it is stored, so no other thread can load an unconfigured factory.
  LoggerFactorySetup::ConfigureLogging(*factory);
  logger_factory_.store(factory);
  // The only registered disposable; Dispose merely forgets the other singletons.
  disposables_.push_back(factory);
  return factory;
}

std::shared_ptr<EventService> LinuxComposition::EnsureEvents() {
  if (auto events = events_.load()) return events;
  std::lock_guard lock(lock_);
  if (auto events = events_.load()) return events;
  auto events = std::make_shared<EventService>();
  events_.store(events);
  return events;
}

std::shared_ptr<INotifies> LinuxComposition::EnsureNotifier() {
  if (auto notifier = notifier_.load()) return notifier;
  std::lock_guard lock(lock_);
  if (auto notifier = notifier_.load()) return notifier;
  // LoggerFor reaches EnsureLoggerFactory, which takes lock_ again on this thread; the recursive
  // mutex is what lets that nested call through.
  auto notifier = std::make_shared<LinuxNotifier>(LoggerFor("LinuxNotifier"));
  notifier_.store(notifier);
  return notifier;
}

std::shared_ptr<SqliteRepo> LinuxComposition::EnsureRepo() {
  if (auto repo = repo_.load()) return repo;
  std::lock_guard lock(lock_);
  if (auto repo = repo_.load()) return repo;
  // A route composition opens the connection without SQLite's mutex and falls back to read-only;
  // the window's composition uses neither.
  auto repo = std::make_shared<SqliteRepo>(
      EnsureEvents(), LoggerFor("SqliteRepo"),
      SqliteRepoMode{.single_thread = route_, .read_only_fallback = route_});
  // Nobody waits for the start; users wait for Ready.
  Tasks::Post([repo] { repo->Init(DbConfig::ConnectionString()); });
  repo_.store(repo);
  return repo;
}

std::shared_ptr<DefaultBrowserQuestion> LinuxComposition::EnsureDefaultBrowserQuestion() {
  if (auto question = default_browser_question_.load()) return question;
  std::lock_guard lock(lock_);
  if (auto question = default_browser_question_.load()) return question;
  auto question = std::make_shared<DefaultBrowserQuestion>();
  default_browser_question_.store(question);
  return question;
}

std::shared_ptr<ISetsDefaultBrowser> LinuxComposition::NewDefaultBrowserService() {
  // Not a singleton: each call makes a new service whose entry starts the entry program.
  return std::make_shared<LinuxDefaultBrowserService>(
      LoggerFor("LinuxDefaultBrowserService"), LinuxFolders::ForCurrentUser(), EntryProgram());
}

std::shared_ptr<spdlog::logger> LinuxComposition::LoggerFor(std::string_view name) {
  // Every logger comes from the one factory, made and configured on first use.
  return EnsureLoggerFactory()->Create(name);
}

void LinuxComposition::CloseDatabase() {
  // Does nothing when no repository was made; the repository stays in its slot, and Dispose calls
  // this too.
  if (auto repo = repo_.load()) repo->Close();
}

void LinuxComposition::Dispose() {
  // Closed before the slots are cleared, since afterwards repo_ no longer reaches the repository.
  CloseDatabase();
  std::vector<std::shared_ptr<void>> taken;
  {
    // Under the lock the disposables are moved out and every slot cleared, so a concurrent Ensure
    // call either sees the old objects or makes new ones after this block.
    std::lock_guard lock(lock_);
    taken.swap(disposables_);
    disposables_.reserve(1);
    logger_factory_.store(nullptr);
    events_.store(nullptr);
    notifier_.store(nullptr);
    repo_.store(nullptr);
    default_browser_question_.store(nullptr);
  }
  // Last registered first. Letting go runs destructors, which never throw.
  while (!taken.empty()) taken.pop_back();
}

}  // namespace quenmarta
