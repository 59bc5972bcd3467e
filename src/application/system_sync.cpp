#include "application/system_sync.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "application/enumerable_extensions.h"
#include "application/env.h"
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

constexpr std::string_view kTeamsLinkHost = "statics.teams.cdn.office.net";
constexpr std::string_view kOutlookLinkHost = "safelinks.protection.outlook.com";

}  // namespace

SystemSyncService::SystemSyncService(
    std::shared_ptr<ISetsDefaultBrowser> default_browser, std::shared_ptr<IFindsBrowsers> finder,
    std::shared_ptr<INativeMessageService> native_host,
    std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked, std::shared_ptr<IRepo> repo)
    : default_browser_(std::move(default_browser)),
      finder_(std::move(finder)),
      native_host_(std::move(native_host)),
      last_asked_(std::move(last_asked)),
      repo_(std::move(repo)) {}

std::future<void> SystemSyncService::Run() {
  // The service may be gone before the work is; the work keeps it.
  auto keep = std::make_shared<SystemSyncService>(*this);
  Tasks::Post([keep] {
    try {
      keep->AskToBeDefaultBrowser();
      keep->SyncWithSystem().get();
    } catch (...) {
      // Nobody waits for the start-up run; the next run starts afresh.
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
  const BrowserMap found = finder_->FindBrowsersAsync().get();
  SyncBrowsers(found);
  SyncProfiles(found);
  EnsureCatchAllRule(found);
  EnsureSampleFilters();
}

void SystemSyncService::SyncBrowsers(const BrowserMap& found) {
  const std::vector<BrowserPtr> stored = repo_->GetBrowsers();
  std::map<std::string, BrowserPtr> stored_by_id;
  for (const BrowserPtr& browser : stored) stored_by_id.emplace(browser->Id(), browser);

  std::vector<BrowserPtr> removed;
  std::set<std::string> removed_ids;
  for (const BrowserPtr& browser : stored) {
    const std::string id = browser->Id();
    if (browser->Type != BrowserType::Custom && !found.contains(id) &&
        removed_ids.insert(id).second) {
      removed.push_back(browser);
    }
  }
  if (!removed.empty()) {
    auto rules_by_browser =
        GroupRules(repo_->GetRules(), [](const Rule& rule) { return rule.BrowserId; });
    std::optional<std::string> replacement;
    for (const BrowserPtr& browser : stored) {
      if (!removed_ids.contains(browser->Id())) {
        replacement = browser->Id();
        break;
      }
    }
    for (const BrowserPtr& browser : removed) {
      // Rules first: their reference to the browser does not cascade.
      for (const RulePtr& rule : rules_by_browser[browser->Id()]) {
        rule->BrowserId = replacement;
        repo_->Update(rule);
      }
      repo_->Remove(browser);
    }
  }

  std::vector<BrowserPtr> added;
  for (const auto& [id, browser] : found) {
    if (!stored_by_id.contains(id)) added.push_back(browser);
  }
  repo_->Add(added);
  for (const BrowserPtr& browser : added) native_host_->InstallAsync(browser->Type).get();
}

void SystemSyncService::SyncProfiles(const BrowserMap& found) {
  std::vector<BrowserPtr> browsers;
  for (const auto& [id, browser] : found) browsers.push_back(browser);
  const auto per_browser =
      EnumerableExtensions::SelectAsync(browsers, [this](const BrowserPtr& browser) {
        return Tasks::Run([this, browser] {
          std::vector<ProfilePtr> rebuilt;
          const std::string browser_id = browser->Id();
          for (const ProfilePtr& profile : finder_->GetProfiles(browser->Type)) {
            rebuilt.push_back(
                std::make_shared<Profile>(profile->Name, profile->CosmeticName, browser_id));
          }
          return rebuilt;
        });
      }).get();

  std::vector<ProfilePtr> found_profiles;
  std::unordered_map<std::string, ProfilePtr> found_by_id;
  for (const auto& profiles : per_browser) {
    for (const ProfilePtr& profile : profiles) {
      if (!found_by_id.emplace(profile->Id, profile).second) {
        throw InvalidOperationError("Two profiles were found with the id '" + profile->Id + "'");
      }
      found_profiles.push_back(profile);
    }
  }

  const std::vector<ProfilePtr> stored = repo_->GetProfiles();
  std::unordered_map<std::string, ProfilePtr> stored_by_id;
  std::vector<ProfilePtr> removed;
  for (const ProfilePtr& profile : stored) {
    stored_by_id.emplace(profile->Id, profile);
    if (!found_by_id.contains(profile->Id)) removed.push_back(profile);
  }
  if (!removed.empty()) {
    auto rules_by_profile =
        GroupRules(repo_->GetRules(), [](const Rule& rule) { return rule.ProfileId; });
    for (const ProfilePtr& profile : removed) {
      for (const RulePtr& rule : rules_by_profile[profile->Id]) {
        rule->ProfileId = "";
        repo_->Update(rule);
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
               stored_profile->second->Name != profile->Name) {
      updated.push_back(profile);
    }
  }
  repo_->Add(added);
  repo_->Update(updated);
}

void SystemSyncService::EnsureCatchAllRule(const BrowserMap& found) {
  if (found.empty()) return;
  for (const RulePtr& rule : repo_->GetRules()) {
    if (rule->Pattern == Rule::kCatchAllPattern) return;
  }
  repo_->Add(Rule::CatchAll(finder_->FirstBrowser(found)->Id()));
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
}

}  // namespace quenmarta
