#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "application/contracts/roles.h"
#include "application/tasks.h"
#include "host/app/mac/cocoa_application.h"
#include "host/app/mac/main_loop.h"

namespace quenmarta::testing {

// The operating system's application loop and the UI toolkit's dispatcher
// of the main thread, run by the test's main thread.
//
// Like the real loop, Run notices a stop request only after it has taken an
// event (PostEvent); actions given to PerformOnMainThread are run but do not
// end the loop. The dispatcher (RunUntil) runs actions only and looks at its
// stop request when woken. A loop that is never woken gives up after
// kSafetyLimit and records so, which fails the test instead of hanging it.
class FakeCocoa final : public ICocoaApplication, public IMessagePump {
 public:
  static constexpr std::chrono::seconds kSafetyLimit{10};

  void Initialize() override { Record("Initialize"); }
  void SetDelegate(AppDelegate* app_delegate) override {
    Record("SetDelegate");
    std::lock_guard lock(mutex_);
    delegate_ = app_delegate;
  }

  void Run() override {
    Record("Run");
    const auto give_up = std::chrono::steady_clock::now() + kSafetyLimit;
    std::unique_lock lock(mutex_);
    while (true) {
      if (!changed_.wait_until(lock, give_up,
                               [this] { return pending_events_ > 0 || !actions_.empty(); })) {
        lock.unlock();
        Record("Run gave up");
        return;
      }
      if (pending_events_ > 0) {
        --pending_events_;
        if (stop_requested_) {
          stop_requested_ = false;
          lock.unlock();
          Record("Run returned");
          return;
        }
        continue;
      }
      RunOneAction(lock);
    }
  }

  void Stop() override {
    Record("Stop");
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }

  void PostEvent(const WakeEvent& event, bool at_start) override {
    Record("PostEvent(" + std::to_string(event.Type) + (at_start ? ", at start)" : ")"));
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    ++pending_events_;
    changed_.notify_all();
  }

  void PerformOnMainThread(std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
    changed_.notify_all();
  }

  std::string BundlePath() const override { return "/Applications/Quenmarta.app"; }

  void RunUntil(const std::stop_token& stop) override {
    Record("RunUntil");
    const auto give_up = std::chrono::steady_clock::now() + kSafetyLimit;
    std::unique_lock lock(mutex_);
    while (true) {
      if (!changed_.wait_until(lock, give_up, [&] {
            return !actions_.empty() || (stop.stop_requested() && woken_);
          })) {
        lock.unlock();
        Record("RunUntil gave up");
        return;
      }
      if (stop.stop_requested() && woken_) {
        woken_ = false;
        return;
      }
      RunOneAction(lock);
    }
  }

  void Wake() override {
    // Notified under the lock, as in PostEvent: once a loop has seen the
    // change, the test may destroy this object, so the notifier must be done
    // with it by then.
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

  // Adds a line to the record of calls; tests add their own marks too.
  void Record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<WakeEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  AppDelegate* Delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

 private:
  void RunOneAction(std::unique_lock<std::mutex>& lock) {
    std::function<void()> action = std::move(actions_.front());
    actions_.pop_front();
    lock.unlock();
    action();
    lock.lock();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> actions_;
  int pending_events_ = 0;
  bool stop_requested_ = false;
  bool woken_ = false;
  std::vector<std::string> calls_;
  std::vector<WakeEvent> events_;
  AppDelegate* delegate_ = nullptr;
};

// A URL launcher that records what it was asked to launch. `behaviour`, when
// set, makes the launch's future (it may wait, fail or throw at once).
class RecordingLauncher final : public ILaunchesUrls {
 public:
  std::function<std::future<void>(const std::vector<std::string>&)> behaviour;

  std::future<void> LaunchAsync(std::vector<std::string> urls) override {
    {
      std::lock_guard lock(mutex_);
      launches_.push_back(urls);
    }
    return behaviour ? behaviour(urls) : Tasks::Completed();
  }
  std::future<LaunchMatch> GetMatchAsync(std::string, std::string) override {
    return Tasks::FromException<LaunchMatch>(
        std::make_exception_ptr(std::logic_error("not used by the host")));
  }
  std::vector<std::vector<std::string>> Launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> launches_;
};

// A native-messaging service that counts its conversations.
class RecordingNativeMessageService final : public INativeMessageService {
 public:
  std::future<void> InstallAsync(BrowserType) override { return Tasks::Completed(); }
  std::future<void> RunAsync() override {
    ++runs;
    return Tasks::Completed();
  }
  int runs = 0;
};

// A resolver over a table of ready objects; it records every type asked
// for and fails for a type it does not hold.
class FakeResolver final : public IResolver {
 public:
  template <typename T>
  void Bind(std::shared_ptr<T> object) {
    objects_[typeid(T)] = std::move(object);
  }
  const std::vector<std::type_index>& Asked() const { return asked_; }

 protected:
  std::shared_ptr<void> Get(std::type_index type) override {
    asked_.push_back(type);
    const auto found = objects_.find(type);
    if (found == objects_.end()) {
      throw std::runtime_error(std::string("nothing bound for ") + type.name());
    }
    return found->second;
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> objects_;
  std::vector<std::type_index> asked_;
};

}  // namespace quenmarta::testing
