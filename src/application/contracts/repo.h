#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/browser.h"
#include "domain/config.h"
#include "domain/filter.h"
#include "domain/rule.h"

namespace quenmarta {

// The database connection as the typed settings see it: they store a setting
// for the first time with a plain insert of its row, which publishes nothing.
class IRepoConnection {
 public:
  virtual ~IRepoConnection() = default;
  // Inserts the row (Id, Value, Type); the number of rows inserted.
  virtual int Insert(const Config& row) = 0;
};

// The store of browsers, profiles, rules, filters and settings. Every
// operation runs its statement on the caller's thread. Every write publishes
// its domain event on the bus once it succeeded and returns after the event's
// handlers completed; a failed publication throws, the write itself stays
// made. A handler that waits for the main thread therefore must not be
// reached by a write made on the main thread. Use it once Ready has completed.
class IRepo {
 public:
  virtual ~IRepo() = default;

  // Completes once the database is open and migrated; fails with the error
  // that stopped the initialisation.
  virtual std::shared_future<void> Ready() const = 0;
  // Runs `callback` once an initialisation has succeeded: at once on the
  // caller's thread when one already has, otherwise on the initialising
  // thread right after Ready completed. Unlike the replay of DbEvent::Ready,
  // this does not depend on how late the caller comes.
  virtual void WhenReady(std::function<void()> callback) = 0;
  virtual std::shared_ptr<IRepoConnection> Connection() const = 0;

  // The new row id becomes the rule's Id. False when the insert failed.
  virtual bool Add(RulePtr rule) = 0;
  // Adds `rule` as Add does unless a stored rule has the same pattern. The
  // look and the insert are one write transaction, so processes that add
  // the same rule at once store it once. False when such a rule was stored
  // already or the insert failed.
  virtual bool AddUnlessPatternStored(RulePtr rule) = 0;
  virtual void Update(RulePtr rule) = 0;
  // Stores the priorities of `rules` (found by Id) in one transaction; their
  // other columns keep what is stored. Publishes Updated for each once the
  // transaction committed.
  virtual void UpdatePriorities(std::vector<RulePtr> rules) = 0;
  virtual std::vector<RulePtr> GetRules() = 0;
  // The rules by priority, highest first (equal priorities in stored
  // order), read one at a time and handed to `test` until it returns true;
  // that rule, or null when none passes. The rows after it are never read.
  virtual RulePtr FindRule(const std::function<bool(const Rule&)>& test) = 0;
  // The rules naming `browser`, highest priority first.
  virtual std::vector<RulePtr> GetRulesForBrowser(BrowserPtr browser) = 0;
  // 0 when there is no rule.
  virtual std::int32_t GetRuleMaxPriority() = 0;
  virtual bool Remove(RulePtr rule) = 0;

  // The new row id becomes the filter's Id.
  virtual void Add(FilterPtr filter) = 0;
  virtual void Update(FilterPtr filter) = 0;
  // As for rules.
  virtual void UpdatePriorities(std::vector<FilterPtr> filters) = 0;
  virtual std::vector<FilterPtr> GetFilters() = 0;
  virtual std::int32_t GetFilterMaxPriority() = 0;
  virtual bool Remove(FilterPtr filter) = 0;

  virtual void Add(std::vector<BrowserPtr> browsers) = 0;
  virtual bool Add(BrowserPtr browser) = 0;
  virtual std::vector<BrowserPtr> GetBrowsers() = 0;
  virtual void Update(BrowserPtr browser) = 0;
  virtual bool Remove(BrowserPtr browser) = 0;

  virtual void Add(ProfilePtr profile) = 0;
  virtual void Add(std::vector<ProfilePtr> profiles) = 0;
  virtual void Update(ProfilePtr profile) = 0;
  virtual void Update(std::vector<ProfilePtr> profiles) = 0;
  virtual std::vector<ProfilePtr> GetProfiles() = 0;
  virtual bool Remove(ProfilePtr profile) = 0;

  virtual void Update(Config config) = 0;
  virtual std::optional<Config> GetConfig(std::string key) = 0;
};

}  // namespace quenmarta
