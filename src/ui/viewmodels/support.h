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

// Runs `work` on the worker pool. What it throws ends it unreported: the
// window keeps its last state (the next action or check shows the truth).
inline void Background(std::function<void()> work) {
  Tasks::Post([work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  });
}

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
// stored. Errors end the one item; they are given to `on_error`.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(std::function<void(std::exception_ptr)> on_error = nullptr)
      : on_error_(std::move(on_error)) {}

  void Enqueue(std::string key, std::function<void()> work);
  void Enqueue(std::function<void()> work) { Enqueue({}, std::move(work)); }
  // How many items wait or run.
  std::size_t Pending() const;

 private:
  struct Item {
    std::string key;
    std::function<void()> work;
  };
  void Drain();

  std::function<void(std::exception_ptr)> on_error_;
  mutable std::mutex mutex_;
  std::deque<Item> items_;
  bool running_ = false;
};

}  // namespace quenmarta::ui
