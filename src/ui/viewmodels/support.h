#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "application/tasks.h"
#include "ui/viewmodels/qt_main_dispatcher.h"

namespace quenmarta::ui {

template <typename T>
struct IsFuture : std::false_type {};
template <typename T>
struct IsFuture<std::future<T>> : std::true_type {};
template <typename T>
struct IsFuture<std::shared_future<T>> : std::true_type {};

// Calls `call` (a repository or service call) and gives its value, whether
// it answers with a value, nothing, or a future. Only on worker threads.
template <typename F>
auto Await(F&& call) {
  using R = std::invoke_result_t<F>;
  if constexpr (IsFuture<R>::value) {
    return call().get();
  } else {
    return call();
  }
}

// Logs at Error that `what` (an action in the -ing form: "Launching a
// link") failed, with the error, on the process's logger.
void LogFailure(const std::string& what, const std::exception_ptr& error);

// Runs `work` on the worker pool. What it throws ends it and is logged as
// a failure of `what`; the window keeps its last state (the next action or
// check shows the truth).
void Background(std::string what, std::function<void()> work);

// Lets work on other threads find out on the main thread whether the view
// model that started it still exists. Owned by the view model.
class Life {
 public:
  using Token = std::weak_ptr<const char>;
  Token Watch() const { return alive_; }

  // Runs `action` on the main thread if the owner is still alive there.
  static void Then(const Token& token, std::function<void()> action) {
    PostToMain([token, action = std::move(action)] {
      if (!token.expired()) action();
    });
  }

 private:
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

// Work that one view model runs on the worker pool, one item at a time in
// the order queued. Work queued under a key that is still waiting replaces
// the waiting work in its place, so each item's last edit is what is
// stored. An item that throws ends alone; `on_done` hears of every item
// that ended, with its description and its error (null when it succeeded).
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  using Done = std::function<void(const std::string& what, bool writes, std::exception_ptr)>;
  explicit SerialQueue(Done on_done = nullptr) : on_done_(std::move(on_done)) {}

  struct Work {
    // Empty: never replaced by later work.
    std::string key;
    // What the work does, for the log: "Storing rule 4".
    std::string what;
    // Whether it writes to the store (a read that fails saves nothing less).
    bool writes = true;
    std::function<void()> run;
  };
  void Enqueue(Work work);
  // How many items wait or run.
  std::size_t Pending() const;

 private:
  void Drain();

  Done on_done_;
  mutable std::mutex mutex_;
  std::deque<Work> items_;
  bool running_ = false;
};

}  // namespace quenmarta::ui
