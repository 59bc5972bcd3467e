#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "application/contracts/repo.h"
#include "application/event_service.h"
#include "application/shared_slot.h"
#include "infrastructure/data/entities.h"
#include "infrastructure/data/sqlite_connection.h"
#include "infrastructure/data/sqlite_util.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Where the database lives.
struct DbConfig {
  // The data folder's "app.db".
  static std::string ConnectionString();
};

// How the repository opens its file.
struct SqliteRepoMode {
  // Only one thread ever uses the repository: its connection is opened
  // without SQLite's own mutex.
  bool single_thread = false;
  // A file that cannot be opened for writing or migrated (a read-only
  // folder, a full disk) is opened for reading alone, as it is, when its
  // tables exist: enough for a caller that only reads.
  bool read_only_fallback = false;
};

// The SQLite store behind IRepo. Until Init has opened the real file,
// operations reach an empty in-memory placeholder and fail with its
// missing-table error.
class SqliteRepo final : public IRepo {
 public:
  SqliteRepo(std::shared_ptr<IEventService> events, std::shared_ptr<spdlog::logger> logger,
             SqliteRepoMode mode = {});

  // Opens the database (creating its folder), switches on foreign keys and
  // the write-ahead journal, traces SQL when debugging, migrates once and
  // publishes DbEvent::Ready. A failure is logged and fails Ready; Init
  // itself does not throw. The composition runs it on the worker pool.
  void Init(const std::string& connection_string);

  // Closes the database: what the write-ahead log holds is copied into the
  // file, and the connection closes once no operation still runs on it
  // (the last connection to the file empties the log). Operations after it
  // fail as before initialisation. The process's exit calls it, since the
  // window's objects keep the repository to the end.
  void Close();

  std::shared_future<void> Ready() const override { return ready_future_; }
  void WhenReady(std::function<void()> callback) override;
  std::shared_ptr<IRepoConnection> Connection() const override { return connection_.load(); }

  bool Add(RulePtr rule) override;
  bool AddUnlessPatternStored(RulePtr rule) override;
  void Update(RulePtr rule) override;
  void UpdatePriorities(std::vector<RulePtr> rules) override;
  std::vector<RulePtr> GetRules() override;
  RulePtr FindRule(const std::function<bool(const Rule&)>& test) override;
  std::vector<RulePtr> GetRulesForBrowser(BrowserPtr browser) override;
  std::int32_t GetRuleMaxPriority() override;
  bool Remove(RulePtr rule) override;

  void Add(FilterPtr filter) override;
  void Update(FilterPtr filter) override;
  void UpdatePriorities(std::vector<FilterPtr> filters) override;
  std::vector<FilterPtr> GetFilters() override;
  std::int32_t GetFilterMaxPriority() override;
  bool Remove(FilterPtr filter) override;

  void Add(std::vector<BrowserPtr> browsers) override;
  bool Add(BrowserPtr browser) override;
  std::vector<BrowserPtr> GetBrowsers() override;
  void Update(BrowserPtr browser) override;
  bool Remove(BrowserPtr browser) override;

  void Add(ProfilePtr profile) override;
  void Add(std::vector<ProfilePtr> profiles) override;
  void Update(ProfilePtr profile) override;
  void Update(std::vector<ProfilePtr> profiles) override;
  std::vector<ProfilePtr> GetProfiles() override;
  bool Remove(ProfilePtr profile) override;

  void Update(Config config) override;
  std::optional<Config> GetConfig(std::string key) override;

  // How long a statement waits for a lock that another process holds.
  static constexpr int kBusyTimeoutMilliseconds = 1000;

 private:
  void LogTrace(const std::string& trace) const;
  // Opens the file for reading alone (see SqliteRepoMode), or throws.
  std::shared_ptr<SqliteConnection> OpenForReading(const std::string& path) const;
  // Logs, once per process, a rule row whose type cannot be read.
  void ReportUnreadableRule(std::int32_t id, std::string_view type) const;
  std::vector<RulePtr> ReadRules(const std::string& sql, const std::vector<SqlValue>& parameters);
  // Runs the migrations once per repository; later callers wait for them.
  void OneTimeInit(SqliteConnection& connection);
  // Marks the repository initialised and runs the callbacks kept so far.
  void RunWhenReady();
  // The inserts whose new row ids become the records' ids.
  bool InsertCore(const Data::Entities::Rule& row);
  bool InsertCore(const Data::Entities::Filter& row);
  std::shared_ptr<SqliteConnection> Db() const { return connection_.load(); }
  std::shared_ptr<SqliteUtil> Util() const;

  std::shared_ptr<IEventService> events_;
  std::shared_ptr<spdlog::logger> logger_;
  const SqliteRepoMode mode_;

  std::atomic<bool> init_gate_taken_{false};
  std::promise<void> migrations_done_;
  std::shared_future<void> migrations_done_future_{migrations_done_.get_future().share()};

  std::once_flag ready_once_;
  std::promise<void> ready_;
  std::shared_future<void> ready_future_{ready_.get_future().share()};
  // What WhenReady keeps until an initialisation succeeds.
  std::mutex when_ready_mutex_;
  bool initialised_ = false;
  std::vector<std::function<void()>> when_ready_;

  SharedSlot<SqliteConnection> connection_;
  SharedSlot<SqliteUtil> util_;
};

}  // namespace quenmarta
