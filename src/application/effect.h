#pragma once

#include <exception>
#include <functional>
#include <future>
#include <type_traits>

#include "application/tasks.h"

namespace quenmarta {

template <typename T>
struct IsFuture : std::false_type {};
template <typename T>
struct IsFuture<std::future<T>> : std::true_type {};

// Turns an exception, whatever its kind, into a result.
struct Effect {
  using ErrorCallback = std::function<void(std::exception_ptr)>;

 private:
  // Defined before its first use: clang needs a deduced return type seen
  // before the templates below use it.
  static auto Fail(ErrorCallback on_error) {
    return [on_error = std::move(on_error)](std::future<void> done) {
      try {
        done.get();
        return true;
      } catch (...) {
        if (on_error) on_error(std::current_exception());
        return false;
      }
    };
  }

 public:
  // Action: true, or false after handing the exception to `on_error`.
  // clang-format off
  template <typename F>
    requires std::is_void_v<std::invoke_result_t<F>>
  static bool Try(F&& action, const ErrorCallback& on_error = {}) {
    // clang-format on
    try {
      action();
      return true;
    } catch (...) {
      if (on_error) on_error(std::current_exception());
      return false;
    }
  }

  // Asynchronous action: a future of true once its task completed, or of
  // false after handing the exception to `on_error`. An exception of
  // `on_error` itself fails the returned future.
  // clang-format off
  template <typename F>
    requires std::is_same_v<std::invoke_result_t<F>, std::future<void>>
  static std::future<bool> Try(F&& action, ErrorCallback on_error) {
    // clang-format on
    std::future<void> task;
    try {
      task = action();
    } catch (...) {
      return Tasks::ContinueWith(Tasks::FromException(std::current_exception()),
                                 Fail(std::move(on_error)));
    }
    return Tasks::ContinueWith(std::move(task), Fail(std::move(on_error)));
  }

  // Function: its result, or `fallback`.
  // clang-format off
  template <typename F, typename T>
    requires(!IsFuture<std::invoke_result_t<F>>::value &&
             std::is_convertible_v<std::invoke_result_t<F>, T>)
  static T Try(F&& function, T fallback) {
    // clang-format on
    try {
      return function();
    } catch (...) {
      return fallback;
    }
  }

  // Asynchronous function: a future of its result, or of `fallback`.
  // clang-format off
  template <typename F, typename T>
    requires std::is_same_v<std::invoke_result_t<F>, std::future<T>>
  static std::future<T> Try(F&& function, T fallback) {
    // clang-format on
    std::future<T> task;
    try {
      task = function();
    } catch (...) {
      return Tasks::FromResult(std::move(fallback));
    }
    return Tasks::ContinueWith(std::move(task),
                               [fallback = std::move(fallback)](std::future<T> done) mutable {
                                 try {
                                   return done.get();
                                 } catch (...) {
                                   return std::move(fallback);
                                 }
                               });
  }
};

// The message of an exception caught as std::exception_ptr.
std::string Describe(const std::exception_ptr& error);

}  // namespace quenmarta
