#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenmarta {

template <typename Future>
struct FutureValue;
template <typename T>
struct FutureValue<std::future<T>> {
  using type = T;
};

// The process-wide worker pool and the few future combinators the system
// needs. Work on the pool may block, including on other futures.
class Tasks {
 public:
  // Queues `work` on the worker pool.
  static void Post(std::function<void()> work);

  // From now on the process has no worker pool: work handed to it runs at
  // once on the thread that hands it over. For runs that wait for each
  // piece of work anyway (a routed link, the extension's host), which then
  // start no threads and leave none to stop.
  static void RunOnCallingThread();
  // Whether RunOnCallingThread was called: a one-shot run, which starts no
  // thread of its own.
  static bool RunsOnCallingThread();

  // Waits until no work is queued or running on the pool, at most `limit`;
  // true when the pool became idle.
  static bool WaitForIdle(std::chrono::milliseconds limit);

  // Runs `function` on the worker pool; its result or exception arrives
  // through the future.
  template <typename F, typename R = std::invoke_result_t<F>>
  static std::future<R> Run(F&& function) {
    // Shared, so that move-only functions (holding futures) fit the queue.
    struct Work {
      std::promise<R> promise;
      std::decay_t<F> function;
    };
    auto work = std::make_shared<Work>(Work{{}, std::forward<F>(function)});
    std::future<R> future = work->promise.get_future();
    Post([work] { Complete(work->promise, work->function); });
    return future;
  }

  // Runs `function` at once when `here` is true (its inputs are ready), on
  // the worker pool otherwise.
  template <typename F, typename R = std::invoke_result_t<F>>
  static std::future<R> RunHereOrOnPool(F&& function, bool here) {
    if (!here) return Run(std::forward<F>(function));
    std::promise<R> promise;
    Complete(promise, function);
    return promise.get_future();
  }

  // Runs `function` here and now; its result or exception arrives through
  // the future.
  template <typename F>
  static auto RunInline(F&& function) {
    return RunHereOrOnPool(std::forward<F>(function), true);
  }

  // Runs `function`, which returns a future, here and now; an exception it
  // throws instead arrives through that future.
  template <typename F, typename Future = std::invoke_result_t<F>>
  static Future Start(F&& function) {
    try {
      return function();
    } catch (...) {
      std::promise<typename FutureValue<Future>::type> promise;
      promise.set_exception(std::current_exception());
      return promise.get_future();
    }
  }

  // A future that already holds `value`.
  template <typename T>
  static std::future<std::decay_t<T>> FromResult(T&& value) {
    std::promise<std::decay_t<T>> promise;
    promise.set_value(std::forward<T>(value));
    return promise.get_future();
  }
  static std::future<void> Completed();
  template <typename T = void>
  static std::future<T> FromException(std::exception_ptr error) {
    std::promise<T> promise;
    promise.set_exception(std::move(error));
    return promise.get_future();
  }

  template <typename Future>
  static bool IsReady(const Future& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Runs `next` with the completed `future`: at once when it is already
  // complete, otherwise on the worker pool once it completes. The returned
  // future carries what `next` returns or throws.
  template <typename Future, typename F, typename R = std::invoke_result_t<F, Future>>
  static std::future<R> ContinueWith(Future future, F&& next) {
    const bool ready = IsReady(future);
    return RunHereOrOnPool(
        [future = std::move(future), next = std::forward<F>(next)]() mutable {
          future.wait();
          return next(std::move(future));
        },
        ready);
  }

  // Completes when every future has completed; fails with the first error in
  // list order. `keep_alive` is held until then.
  static std::future<void> WhenAll(std::vector<std::future<void>> futures,
                                   std::shared_ptr<const void> keep_alive = nullptr);

  // Runs a blocking function on one work item of the pool.
  struct Long {
    template <typename F>
    static auto RunAsync(F&& function) {
      return Run(std::forward<F>(function));
    }
  };

  // Completes `promise` with what `function` returns or throws.
  template <typename R, typename F>
  static void Complete(std::promise<R>& promise, F&& function) {
    try {
      if constexpr (std::is_void_v<R>) {
        function();
        promise.set_value();
      } else {
        promise.set_value(function());
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }
};

}  // namespace quenmarta
