#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "application/shared_slot.h"

namespace quenmarta {

// A thread's event loop as seen from other threads: Post queues work and
// returns at once; Send runs work there and waits, delivering its exception,
// and runs it inline when called on that thread already.
class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  virtual void Post(std::function<void()> work) = 0;
  virtual void Send(const std::function<void()>& work) = 0;

  // The dispatcher that the UI toolkit installed on the calling thread, if
  // any.
  static std::shared_ptr<IDispatcher> Current();
  static void SetCurrent(std::shared_ptr<IDispatcher> dispatcher);
};

// Sends work to the main (UI) thread once its dispatcher is known and queues
// what arrives before.
class MainThread {
 public:
  // Stores the calling thread's dispatcher. False at once when another
  // thread is setting it right now; throws InvalidOperationError when a
  // dispatcher is already stored.
  bool Set();
  // Runs the queued work in arrival order, through Invoke.
  void RunQueued();
  // Sends `action` to the main thread and waits, or queues it while the main
  // thread is not known yet.
  void Dispatch(std::function<void()> action);
  // Runs `action` on the main thread and waits; its exception reaches the
  // caller.
  void Invoke(const std::function<void()>& action);
  template <typename T>
  T Invoke(const std::function<T()>& function) {
    EnsureSet();
    std::optional<T> result;
    dispatcher_.load()->Send([&] { result.emplace(function()); });
    return std::move(*result);
  }
  // Posts `action` to the main thread; the future completes once it ran
  // there and carries its exception.
  std::future<void> InvokeAsync(std::function<void()> action);
  // Throws InvalidOperationError when the main thread is not known.
  void EnsureSet() const;

  bool IsSet() const { return dispatcher_.load() != nullptr; }

 private:
  std::mutex set_lock_;
  SharedSlot<IDispatcher> dispatcher_;
  std::mutex queue_lock_;
  std::deque<std::function<void()>> queue_;
};

struct Threads {
  // The process's main thread, set once by the window when it starts.
  struct Main {
    static bool Set() { return Instance().Set(); }
    static void RunQueued() { Instance().RunQueued(); }
    static void Dispatch(std::function<void()> action) { Instance().Dispatch(std::move(action)); }
    static void Invoke(const std::function<void()>& action) { Instance().Invoke(action); }
    template <typename T>
    static T Invoke(const std::function<T()>& function) {
      return Instance().Invoke<T>(function);
    }
    static std::future<void> InvokeAsync(std::function<void()> action) {
      return Instance().InvokeAsync(std::move(action));
    }
    static void EnsureSet() { Instance().EnsureSet(); }

    static MainThread& Instance();
  };
};

}  // namespace quenmarta
