#pragma once

// Shared helpers of the storage tests: a temporary folder, a log sink that
// keeps what was logged, a recorder of the events on the bus, a second
// connection for looking at the file directly, and the repository fixture.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "application/event_service.h"
#include "domain/events.h"
#include "infrastructure/data/sqlite_repo.h"

namespace quenmarta::test_support {

// Generous bound for waits that only guard against a hang.
inline constexpr std::chrono::seconds kStorePatience{30};

template <typename Future>
bool CompletesWithin(const Future& future, std::chrono::seconds limit = kStorePatience) {
  return future.wait_for(limit) == std::future_status::ready;
}

// A new empty folder under the system's temporary folder; removed with
// everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quenmarta-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LogEntry {
  spdlog::level::level_enum level;
  std::string message;
};

// Keeps every message logged through it, unformatted, with its level.
class CapturingSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& message) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(
        {message.level, std::string(message.payload.data(), message.payload.size())});
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  std::vector<LogEntry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // The messages at `level` that contain `text`.
  std::size_t Count(spdlog::level::level_enum level, std::string_view text) const {
    std::size_t count = 0;
    for (const LogEntry& entry : Entries()) {
      if (entry.level == level && entry.message.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  // Everything, one message per line, for failure messages.
  std::string Text() const {
    std::string text;
    for (const LogEntry& entry : Entries()) {
      text += spdlog::level::to_string_view(entry.level).data();
      text += ": ";
      text += entry.message;
      text += '\n';
    }
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Records every domain event the storage publishes, in order, with the
// object it carries and, for rules and filters, the object's Id at the time
// of the publication.
class EventRecorder {
 public:
  struct Entry {
    std::string type;
    std::shared_ptr<const void> object;
    std::int64_t id_when_published = -1;
  };

  explicit EventRecorder(IEventService& events) {
    Watch<BrowserEvent::Added>(events, "BrowserEvent.Added", &BrowserEvent::Added::Browser);
    Watch<BrowserEvent::Updated>(events, "BrowserEvent.Updated", &BrowserEvent::Updated::Browser);
    Watch<BrowserEvent::Removed>(events, "BrowserEvent.Removed", &BrowserEvent::Removed::Browser);
    Watch<ProfileEvent::Added>(events, "ProfileEvent.Added", &ProfileEvent::Added::Profile);
    Watch<ProfileEvent::Updated>(events, "ProfileEvent.Updated", &ProfileEvent::Updated::Profile);
    Watch<ProfileEvent::Removed>(events, "ProfileEvent.Removed", &ProfileEvent::Removed::Profile);
    Watch<RuleEvent::Added>(events, "RuleEvent.Added", &RuleEvent::Added::Rule);
    Watch<RuleEvent::Updated>(events, "RuleEvent.Updated", &RuleEvent::Updated::Rule);
    Watch<RuleEvent::Removed>(events, "RuleEvent.Removed", &RuleEvent::Removed::Rule);
    Watch<FilterEvent::Added>(events, "FilterEvent.Added", &FilterEvent::Added::Filter);
    Watch<FilterEvent::Updated>(events, "FilterEvent.Updated", &FilterEvent::Updated::Filter);
    Watch<FilterEvent::Removed>(events, "FilterEvent.Removed", &FilterEvent::Removed::Filter);
    subscriptions_.push_back(events.Subscribe<DbEvent::Ready>([this](const DbEvent::Ready&) {
      std::lock_guard lock(mutex_);
      entries_.push_back({"DbEvent.Ready", nullptr, -1});
    }));
  }

  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  std::size_t Count(std::string_view type) const {
    std::size_t count = 0;
    for (const Entry& entry : Entries()) count += entry.type == type ? 1 : 0;
    return count;
  }

  std::size_t Size() const { return Entries().size(); }

  // The types of the recorded events, in order.
  std::vector<std::string> Types() const {
    std::vector<std::string> types;
    for (const Entry& entry : Entries()) types.push_back(entry.type);
    return types;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  template <typename T, typename Object>
  void Watch(IEventService& events, std::string type, std::shared_ptr<Object> T::*member) {
    subscriptions_.push_back(events.Subscribe<T>([this, type, member](const T& event) {
      const std::shared_ptr<Object>& object = event.*member;
      std::int64_t id = -1;
      if constexpr (std::is_same_v<Object, Rule> || std::is_same_v<Object, Filter>) id = object->Id;
      std::lock_guard lock(mutex_);
      entries_.push_back({type, object, id});
    }));
  }

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<Subscriber> subscriptions_;
};

// A connection of its own to a database file, to look at it (or prepare it)
// behind the repository's back.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path)
      : database_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    database_.setBusyTimeout(5000);
    database_.exec("PRAGMA foreign_keys = ON;");
  }

  SQLite::Database& Database() { return database_; }

  int Execute(const std::string& sql) { return database_.exec(sql); }

  std::int64_t Count(const std::string& table) {
    return database_.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
  }

  // The first column of every row, as text ("<NULL>" for a null).
  std::vector<std::string> Column(const std::string& sql) {
    SQLite::Statement query(database_, sql);
    std::vector<std::string> values;
    while (query.executeStep()) {
      values.push_back(query.getColumn(0).isNull() ? "<NULL>" : query.getColumn(0).getString());
    }
    return values;
  }

  std::string Text(const std::string& sql) { return database_.execAndGet(sql).getString(); }

 private:
  SQLite::Database database_;
};

// A repository on a file in a temporary folder, with a bus and a logger that
// keeps what was logged.
class RepoTestBase : public ::testing::Test {
 protected:
  RepoTestBase()
      : sink_(std::make_shared<CapturingSink>()),
        logger_(std::make_shared<spdlog::logger>("SqliteRepo", sink_)),
        events_(std::make_shared<EventService>()) {
    logger_->set_level(spdlog::level::trace);
  }

  // The file inside a folder that does not exist yet.
  std::string DbPath() const { return (folder_.Path() / "data" / "app.db").string(); }

  std::shared_ptr<SqliteRepo> NewRepo() { return std::make_shared<SqliteRepo>(events_, logger_); }

  // Initialises `repo` on `path` and expects it to become ready.
  void InitAndWait(SqliteRepo& repo, const std::string& path) {
    repo.Init(path);
    auto ready = repo.Ready();
    ASSERT_TRUE(CompletesWithin(ready));
    ASSERT_NO_THROW(ready.get()) << sink_->Text();
  }

  // The fixture's repository on DbPath(), ready.
  void Open() {
    repo_ = NewRepo();
    InitAndWait(*repo_, DbPath());
  }

  // Initialises a repository on `path` and expects Ready to fail; the
  // error's message.
  std::string InitExpectingFailure(SqliteRepo& repo, const std::string& path) {
    EXPECT_NO_THROW(repo.Init(path));
    auto ready = repo.Ready();
    EXPECT_TRUE(CompletesWithin(ready));
    try {
      ready.get();
    } catch (const std::exception& error) {
      return error.what();
    }
    ADD_FAILURE() << "Ready completed although the initialisation should have failed";
    return "";
  }

  TempFolder folder_;
  std::shared_ptr<CapturingSink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<EventService> events_;
  std::shared_ptr<SqliteRepo> repo_;
};

inline RulePtr NewRule(std::int32_t priority, std::string pattern,
                       std::optional<std::string> browser_id = std::nullopt,
                       RuleType type = RuleType::Url,
                       std::optional<std::string> profile_id = std::nullopt) {
  return std::make_shared<Rule>(0, priority, std::move(pattern), PatternType::Regex, type,
                                std::move(browser_id), std::move(profile_id));
}

inline FilterPtr NewFilter(std::int32_t priority, std::string name, std::string pattern = "a",
                           std::string template_text = "b") {
  return std::make_shared<Filter>(0, priority, true, std::move(name), std::move(pattern),
                                  PatternType::Regex, std::move(template_text));
}

inline BrowserPtr NewBrowser(std::string command, std::string name = "Browser",
                             BrowserType type = BrowserType::Firefox) {
  return std::make_shared<Browser>(std::move(name), type, std::move(command));
}

inline ProfilePtr NewProfile(const Browser& browser, std::string name,
                             std::string cosmetic_name = "Cosmetic") {
  return std::make_shared<Profile>(std::move(name), std::move(cosmetic_name), browser.Id());
}

}  // namespace quenmarta::test_support
