#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "application/contracts/config.h"
#include "application/contracts/repo.h"
#include "application/contracts/roles.h"
#include "application/event_service.h"
#include "application/has_properties.h"
#include "application/tasks.h"
#include "application/threads.h"
#include "domain/config.h"

namespace quenmarta::settings {

// Logs at Warning level, through Env::Logger, that the stored `row` cannot
// be read (`reason`) and that the setting counts as `default_text`; once
// per process for each key and stored text.
void ReportUnreadable(const quenmarta::Config& row, std::string_view reason,
                      std::string_view default_text);

// A typed user setting stored as one row of the Config table. It holds its
// value in memory, loads it when the database becomes ready (also when it
// subscribes shortly after), writes it back on request, and raises the
// change of "Value" on the main thread.
template <typename T>
class Config : public HasProperties, public IConfig<T> {
 public:
  Config(std::string key, T default_value, std::shared_ptr<IRepo> repo,
         std::shared_ptr<IEventService> events)
      : key_(std::move(key)),
        repo_(std::move(repo)),
        default_(default_value),
        value_(std::move(default_value)) {
    ready_subscription_ = events->Subscribe<DbEvent::Ready>(
        [this](const DbEvent::Ready&) {
          // The load may run while a derived class is still being
          // constructed (a replayed event arrives inside this constructor)
          // or destroyed: it calls no virtual function.
          auto load = Tasks::Run([this] { Config::SetValue(Config::Get()); }).share();
          {
            std::lock_guard lock(mutex_);
            loading_ = load;
          }
          return Tasks::ContinueWith(std::move(load),
                                     [](std::shared_future<void> done) { done.get(); });
        },
        DbEvent::Ready::Instance());
  }

  ~Config() override {
    ready_subscription_.Dispose();
    std::shared_future<void> loading;
    {
      std::lock_guard lock(mutex_);
      loading = loading_;
    }
    if (loading.valid()) loading.wait();
    alive_.reset();
  }

  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  const std::string& Key() const { return key_; }

  T Value() const override {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Does nothing for an equal value; otherwise stores it and raises "Value"
  // on the main thread (queued until the main thread is known).
  void SetValue(T value) override {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      if (value_ == value) return;
      value_ = std::move(value);
    }
    RaiseValueChanged();
  }

  // The stored value, or the current one when no row is stored; also
  // becomes Value. A stored text that does not read as a T (such as "maybe"
  // for a boolean) counts as the default, which is logged once. A value set
  // while the row was being read, or whose write has not ended yet, is
  // newer than the row: it stays, and is what this returns.
  T Get() override {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = generation_;
    }
    const auto stored = repo_->GetConfig(key_);
    if (!stored) return Config::Value();
    T value = ReadOrDefault(*stored);
    {
      std::lock_guard lock(mutex_);
      if (generation_ != seen || writing_ > 0) return value_;
      ++generation_;
      if (value_ == value) return value;
      value_ = value;
    }
    RaiseValueChanged();
    return value;
  }

  ConfigSetResult Set(T value) override {
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      ++writing_;
      changed = !(value_ == value);
      if (changed) value_ = value;
    }
    if (changed) RaiseValueChanged();
    const WriteEnd write_end{*this};
    const auto stored = repo_->GetConfig(key_);
    const auto new_row = quenmarta::Config::From(key_, value);
    if (!stored) {
      repo_->Connection()->Insert(new_row);
      return ConfigSetResult::Added;
    }
    if (*stored == new_row) return ConfigSetResult::Unchanged;
    repo_->Update(new_row);
    return ConfigSetResult::Updated;
  }

 private:
  T ReadOrDefault(const quenmarta::Config& row) const {
    std::string reason;
    try {
      return quenmarta::Config::Map<T>(row);
    } catch (const FormatError& error) {
      reason = error.what();
    } catch (const InvalidCastError& error) {
      reason = error.what();
    } catch (const std::overflow_error& error) {
      reason = error.what();
    }
    ReportUnreadable(row, reason, quenmarta::Config::From(key_, default_).Value);
    return default_;
  }

  // Marks the end of a Set's write, however it ends.
  struct WriteEnd {
    Config& config;
    ~WriteEnd() {
      std::lock_guard lock(config.mutex_);
      --config.writing_;
    }
  };

  void RaiseValueChanged() {
    Threads::Main::Dispatch([alive = std::weak_ptr<Config*>(alive_)] {
      if (auto self = alive.lock()) (*self)->OnPropertyChanged("Value");
    });
  }

  const std::string key_;
  std::shared_ptr<IRepo> repo_;
  const T default_;
  mutable std::mutex mutex_;
  T value_;
  // Counts the values set, so a read of the stored row can tell whether a
  // newer value arrived meanwhile.
  std::uint64_t generation_ = 0;
  // Sets whose write to the database has not ended.
  int writing_ = 0;
  std::shared_future<void> loading_;
  Subscriber ready_subscription_;
  // Lets a change notification that is still queued for the main thread
  // find out that this setting is gone.
  std::shared_ptr<Config*> alive_ = std::make_shared<Config*>(this);
};

// Whether the updater checks for new versions.
class AutoUpdateConfig final : public Config<bool> {
 public:
  static constexpr std::string_view kKey = "IsAutoUpdateEnabled";
  static constexpr bool kDefault = true;
  AutoUpdateConfig(std::string key, bool default_value, std::shared_ptr<IRepo> repo,
                   std::shared_ptr<IEventService> events)
      : Config<bool>(std::move(key), default_value, std::move(repo), std::move(events)) {}
};

// Whether the window uses its dark theme.
class DarkModeConfig final : public Config<bool> {
 public:
  static constexpr std::string_view kKey = "IsDarkMode";
  static constexpr bool kDefault = true;
  DarkModeConfig(std::string key, bool default_value, std::shared_ptr<IRepo> repo,
                 std::shared_ptr<IEventService> events)
      : Config<bool>(std::move(key), default_value, std::move(repo), std::move(events)) {}
};

// When the user was asked to make this program the default browser; the
// minimum date until then.
class LastAskedToBeDefaultBrowser final : public Config<DateTime> {
 public:
  static constexpr std::string_view kKey = "LastAskedToBeDefaultBrowser";
  static constexpr DateTime kDefault = kMinDateTime;

  LastAskedToBeDefaultBrowser(std::shared_ptr<ITime> time, std::string key, DateTime default_value,
                              std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events)
      : Config<DateTime>(std::move(key), default_value, std::move(repo), std::move(events)),
        time_(std::move(time)) {}

  // The clock that stamps the request.
  const std::shared_ptr<ITime>& Time() const { return time_; }

  // True once a time other than the minimum date is stored.
  bool IsSet() { return Get() != kMinDateTime; }

 private:
  std::shared_ptr<ITime> time_;
};

}  // namespace quenmarta::settings
