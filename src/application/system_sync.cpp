#include "application/system_sync.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "application/enumerable_extensions.h"
#include "application/env.h"
#include "application/log_text.h"
#include "application/logging.h"
#include "application/tasks.h"
#include "application/threads.h"
#include "domain/errors.h"
#include "domain/regex.h"

namespace quenmarta {

namespace {

// Runs of every instance take turns, in the order they were asked for, on
// the worker pool. A run that waits for its turn holds no thread: the caller
// (the window's main thread for a refresh) never blocks on the run before
// it, which may itself be waiting for the main thread in an event handler,
// and waiting runs cannot fill the pool that the running one needs for its
// profile lookups.
class SyncTurns {
 public:
  static SyncTurns& Instance() {
    static SyncTurns turns;
    return turns;
  }

  void Enqueue(std::function<void()> run) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(run));
      if (draining_) return;
      draining_ = true;
    }
    Tasks::Post([this] { Drain(); });
  }

 private:
  void Drain() {
    while (true) {
      std::function<void()> run;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        run = std::move(queue_.front());
        queue_.pop_front();
      }
      run();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
};

// The call made on the main thread on macOS, where the default-browser
// services must run there; directly elsewhere.
template <typename T>
T OnMainThreadOnMac(const std::function<std::future<T>()>& call) {
  if (Env::Platform() != Platform::Mac) return call().get();
  return Threads::Main::Invoke<std::future<T>>(call).get();
}

template <typename Key>
std::map<std::string, std::vector<RulePtr>> GroupRules(const std::vector<RulePtr>& rules, Key key) {
  std::map<std::string, std::vector<RulePtr>> groups;
  for (const RulePtr& rule : rules) groups[key(*rule).value_or("")].push_back(rule);
  return groups;
}

// "Name (command)", escaped for the log.
std::string Described(const Browser& browser) {
  return LogText(browser.CosmeticName) + " (" + LogText(browser.Command) + ")";
}

std::string Described(const Rule& rule) {
  return std::to_string(rule.Id) + " '" + LogText(rule.Pattern) + "'";
}

constexpr std::string_view kTeamsLinkHost = "statics.teams.cdn.office.net";
constexpr std::string_view kOutlookLinkHost = "safelinks.protection.outlook.com";

}  // namespace

SystemSyncService::SystemSyncService(
    std::shared_ptr<ISetsDefaultBrowser> default_browser, std::shared_ptr<IFindsBrowsers> finder,
    std::shared_ptr<INativeMessageService> native_host,
    std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked, std::shared_ptr<IRepo> repo,
    std::shared_ptr<spdlog::logger> logger)
    : default_browser_(std::move(default_browser)),
      finder_(std::move(finder)),
      native_host_(std::move(native_host)),
      last_asked_(std::move(last_asked)),
      repo_(std::move(repo)),
      logger_(logger ? std::move(logger) : std::make_shared<spdlog::logger>("SystemSyncService")) {}

std::future<void> SystemSyncService::Run() {
  // The service may be gone before the work is; the work keeps it.
  auto keep = std::make_shared<SystemSyncService>(*this);
  Tasks::Post([keep] {
    try {
      keep->AskToBeDefaultBrowser();
    } catch (...) {
      LogWithException(*keep->logger_, spdlog::level::err, std::current_exception(),
                       "Could not ask to become the default browser");
    }
    try {
      keep->SyncWithSystem().get();
    } catch (...) {
      // Logged by the run; nobody waits for the start-up run and the next
      // run starts afresh.
    }
  });
  return Tasks::Completed();
}

void SystemSyncService::AskToBeDefaultBrowser() {
  if (last_asked_->IsSet()) return;
  // Stored first, so the question is asked once whatever the answer.
  last_asked_->Set(last_asked_->Time()->UtcNow());
  const bool is_default =
      OnMainThreadOnMac<bool>([this] { return default_browser_->IsDefaultAsync(); });
  if (!is_default) {
    OnMainThreadOnMac<bool>([this] { return default_browser_->SetAsDefault(); });
  }
}

std::future<void> SystemSyncService::SyncWithSystem() {
  // The caller need not wait; the run keeps what it uses.
  auto self = std::make_shared<SystemSyncService>(*this);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  SyncTurns::Instance().Enqueue([self, done] { Tasks::Complete(*done, [&] { self->Sync(); }); });
  return finished;
}

void SystemSyncService::Sync() {
  // Every step runs, also after one failed: one browser's trouble must not
  // leave the user without a catch-all or the sample filters. The first
  // failure is raised at the end.
  std::exception_ptr first_error;
  auto step = [&](std::string_view what, const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      const auto error = std::current_exception();
      LogWithException(*logger_, spdlog::level::err, error,
                       "Synchronisation with the system: {} failed", what);
      if (!first_error) first_error = error;
    }
  };
  std::optional<BrowserMap> found;
  step("finding the browsers", [&] { found = finder_->FindBrowsersAsync().get(); });
  if (found) {
    std::vector<BrowserPtr> no_longer_browsers;
    step("updating the browsers", [&] { no_longer_browsers = SyncBrowsers(*found); });
    step("installing the native-messaging manifests", [&] { InstallManifests(*found); });
    step("updating the profiles", [&] { SyncProfiles(*found); });
    step("moving the rules of programs that are no longer browsers",
         [&] { MoveRulesAndRemove(no_longer_browsers, *found); });
    step("adding the catch-all rule", [&] { EnsureCatchAllRule(*found); });
  }
  step("adding the sample filters", [&] { EnsureSampleFilters(); });
  if (first_error) std::rethrow_exception(first_error);
}

std::vector<BrowserPtr> SystemSyncService::SyncBrowsers(const BrowserMap& found) {
  const std::vector<BrowserPtr> stored = repo_->GetBrowsers();
  std::map<std::string, BrowserPtr> stored_by_id;
  for (const BrowserPtr& browser : stored) stored_by_id.emplace(browser->Id(), browser);

  std::vector<BrowserPtr> missing;
  std::vector<BrowserPtr> no_longer_browsers;
  std::set<std::string> missing_ids;
  for (const BrowserPtr& browser : stored) {
    const std::string id = browser->Id();
    if (browser->Type != BrowserType::Custom && !found.contains(id) &&
        missing_ids.insert(id).second) {
      missing.push_back(browser);
    }
  }
  if (!missing.empty()) {
    auto rules_by_browser =
        GroupRules(repo_->GetRules(), [](const Rule& rule) { return rule.BrowserId; });
    for (const BrowserPtr& browser : missing) {
      // A browser can be away for a while (uninstalled for an upgrade, a
      // snap not mounted, its folder not on PATH for one start): the rules
      // that name it, and the profiles they name, wait for it. A program
      // that is no longer a browser (one taken for a browser before, a
      // wrapper now one with the program it runs) has its rules moved to a
      // found browser once the profiles are read.
      const auto& rules = rules_by_browser[browser->Id()];
      if (!rules.empty() && !found.empty() && finder_->IsNoLongerABrowser(*browser, found)) {
        no_longer_browsers.push_back(browser);
        continue;
      }
      if (!rules.empty()) {
        logger_->info("{browser} was not found; it is kept because {count} rules name it",
                      fmt::arg("browser", Described(*browser)), fmt::arg("count", rules.size()));
        continue;
      }
      if (repo_->Remove(browser)) {
        logger_->info("{browser} was not found and is removed",
                      fmt::arg("browser", Described(*browser)));
      }
    }
  }

  std::vector<BrowserPtr> added;
  for (const auto& [id, browser] : found) {
    if (!stored_by_id.contains(id)) added.push_back(browser);
  }
  repo_->Add(added);
  for (const BrowserPtr& browser : added) {
    logger_->info("Found {browser}", fmt::arg("browser", Described(*browser)));
  }
  return no_longer_browsers;
}

void SystemSyncService::MoveRulesAndRemove(const std::vector<BrowserPtr>& no_longer_browsers,
                                           const BrowserMap& found) {
  if (no_longer_browsers.empty() || found.empty()) return;
  const std::vector<ProfilePtr> profiles = repo_->GetProfiles();
  auto profile_where = [&](const std::function<bool(const Profile&)>& wanted) -> ProfilePtr {
    const auto it =
        std::ranges::find_if(profiles, [&](const ProfilePtr& profile) { return wanted(*profile); });
    return it == profiles.end() ? nullptr : *it;
  };
  auto rules_by_browser =
      GroupRules(repo_->GetRules(), [](const Rule& rule) { return rule.BrowserId; });
  // Per type, the found browser of that type that comes first; none when no
  // browser of the type was found.
  std::map<BrowserType, BrowserPtr> same_type;
  for (const BrowserPtr& browser : no_longer_browsers) {
    const auto [heir, first_of_type] = same_type.try_emplace(browser->Type);
    if (first_of_type) {
      BrowserMap of_type;
      for (const auto& [id, candidate] : found) {
        if (candidate->Type == browser->Type) of_type.emplace(id, candidate);
      }
      if (!of_type.empty()) heir->second = finder_->FirstBrowser(of_type);
    }
    const BrowserPtr to = heir->second ? heir->second : finder_->FirstBrowser(found);
    for (const RulePtr& rule : rules_by_browser[browser->Id()]) {
      // A browser of the same type keeps the rule's profile when it has one
      // of the same name.
      ProfilePtr profile;
      if (heir->second && rule->ProfileId) {
        const ProfilePtr old =
            profile_where([&](const Profile& p) { return p.Id == *rule->ProfileId; });
        if (old) {
          profile = profile_where(
              [&](const Profile& p) { return p.BrowserId == to->Id() && p.Name == old->Name; });
        }
      }
      rule->BrowserId = to->Id();
      if (profile) {
        rule->ProfileId = profile->Id;
      } else if (rule->ProfileId) {
        rule->ProfileId = "";
      }
      repo_->Update(rule);
      logger_->info("Rule {rule} moves from {from} to {to}, {profile}",
                    fmt::arg("rule", Described(*rule)), fmt::arg("from", Described(*browser)),
                    fmt::arg("to", Described(*to)),
                    fmt::arg("profile", profile ? "profile '" + LogText(profile->Name) + "'"
                                                : std::string("no profile")));
    }
    if (repo_->Remove(browser)) {
      logger_->info(
          "{browser} is no longer found as a browser though its program is there; it is "
          "removed",
          fmt::arg("browser", Described(*browser)));
    }
  }
}

void SystemSyncService::InstallManifests(const BrowserMap& found) {
  // At every run, so that a manifest that was deleted or still names the
  // program where it used to be is put right; the host leaves one that is
  // already right alone. One failure does not keep the others from being
  // written (the host logs it).
  std::set<BrowserType> done;
  std::exception_ptr first_error;
  for (const auto& [id, browser] : found) {
    if (!done.insert(browser->Type).second) continue;
    try {
      native_host_->InstallAsync(browser->Type).get();
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

std::optional<std::vector<ProfilePtr>> SystemSyncService::FoundProfiles(const BrowserPtr& browser) {
  const std::string browser_id = browser->Id();
  std::vector<ProfilePtr> rebuilt;
  std::set<std::string> names;
  try {
    for (const ProfilePtr& profile : finder_->GetProfilesOf(*browser)) {
      if (!names.insert(profile->Name).second) {
        throw InvalidOperationError("Two profiles are named '" + profile->Name + "'");
      }
      rebuilt.push_back(
          std::make_shared<Profile>(profile->Name, profile->CosmeticName, browser_id));
      rebuilt.back()->IsDefault = profile->IsDefault;
    }
  } catch (...) {
    LogWithException(*logger_, spdlog::level::warn, std::current_exception(),
                     "The profiles of {browser} cannot be read; its stored profiles stay as they "
                     "are",
                     fmt::arg("browser", Described(*browser)));
    return std::nullopt;
  }
  return rebuilt;
}

void SystemSyncService::SyncProfiles(const BrowserMap& found) {
  std::vector<BrowserPtr> browsers;
  for (const auto& [id, browser] : found) browsers.push_back(browser);
  const auto per_browser =
      EnumerableExtensions::SelectAsync(browsers, [this](const BrowserPtr& browser) {
        return Tasks::Run([this, browser] { return FoundProfiles(browser); });
      }).get();

  // Only the browsers whose profiles were read have their stored profiles
  // compared: those of a missing browser or of an unreadable profile store
  // stay.
  std::set<std::string> read_browsers;
  std::vector<ProfilePtr> found_profiles;
  std::unordered_map<std::string, ProfilePtr> found_by_id;
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    if (!per_browser[i]) continue;
    read_browsers.insert(browsers[i]->Id());
    for (const ProfilePtr& profile : *per_browser[i]) {
      found_by_id.emplace(profile->Id, profile);
      found_profiles.push_back(profile);
    }
  }

  const std::vector<ProfilePtr> stored = repo_->GetProfiles();
  std::unordered_map<std::string, ProfilePtr> stored_by_id;
  std::vector<ProfilePtr> removed;
  for (const ProfilePtr& profile : stored) {
    stored_by_id.emplace(profile->Id, profile);
    if (read_browsers.contains(profile->BrowserId) && !found_by_id.contains(profile->Id)) {
      removed.push_back(profile);
    }
  }
  if (!removed.empty()) {
    auto rules_by_profile =
        GroupRules(repo_->GetRules(), [](const Rule& rule) { return rule.ProfileId; });
    for (const ProfilePtr& profile : removed) {
      for (const RulePtr& rule : rules_by_profile[profile->Id]) {
        rule->ProfileId = "";
        repo_->Update(rule);
        logger_->warn(
            "Rule {rule} no longer names a profile: its profile '{profile}' was not found",
            fmt::arg("rule", Described(*rule)), fmt::arg("profile", LogText(profile->Name)));
      }
      repo_->Remove(profile);
    }
  }

  std::vector<ProfilePtr> added;
  std::vector<ProfilePtr> updated;
  for (const ProfilePtr& profile : found_profiles) {
    const auto stored_profile = stored_by_id.find(profile->Id);
    if (stored_profile == stored_by_id.end()) {
      added.push_back(profile);
    } else if (stored_profile->second->CosmeticName != profile->CosmeticName ||
               stored_profile->second->Name != profile->Name ||
               stored_profile->second->IsDefault != profile->IsDefault) {
      updated.push_back(profile);
    }
  }
  repo_->Add(added);
  repo_->Update(updated);
}

void SystemSyncService::EnsureCatchAllRule(const BrowserMap& found) {
  if (found.empty()) return;
  // Another process (a second window started at the same moment) may be
  // adding it too: the look and the insert are one transaction.
  if (repo_->AddUnlessPatternStored(Rule::CatchAll(finder_->FirstBrowser(found)->Id()))) {
    logger_->info("Added the catch-all rule");
  }
}

std::vector<FilterPtr> SystemSyncService::SampleFilters() {
  const std::string tail = ".*url=([^&]+).*";
  // Filters apply by priority, highest first: Teams before Outlook.
  return {
      std::make_shared<Filter>(0, 1, true, "Microsoft Teams",
                               ".*" + Regex::Escape(kTeamsLinkHost) + tail, PatternType::Regex,
                               "unescape($1)"),
      std::make_shared<Filter>(0, 0, true, "Outlook", ".*" + std::string(kOutlookLinkHost) + tail,
                               PatternType::Regex, "unescape($1)"),
  };
}

void SystemSyncService::EnsureSampleFilters() {
  if (!repo_->GetFilters().empty()) return;
  // Both are added even when the first one's publication fails; the first
  // error is raised after.
  std::exception_ptr first_error;
  for (const FilterPtr& filter : SampleFilters()) {
    try {
      repo_->Add(filter);
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
  logger_->info("Added the sample filters");
}

}  // namespace quenmarta
