/*
 * Runs an asynchronous operation to its end while keeping the caller's thread useful. A posted
 * task waits on the operation's future, then requests stop, notifies and wakes the pump. The
 * caller either pumps until that stop token fires or, with no pump, waits on the condition
 * variable for it.
 */
#include "host/app/mac/main_loop.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "application/tasks.h"

namespace quenmarta {

void MainLoop::Run(const std::function<std::future<void>()>& function, IMessagePump* pump) {
  struct State {
    std::stop_source source;
    std::mutex mutex;
    std::condition_variable ended;
  };
  // The posted task still uses the state after the caller may have returned, so the state is
  // shared rather than kept on this stack.
  auto state = std::make_shared<State>();
  auto task = Tasks::Start(function);
  Tasks::Post([state, pump, task = std::make_shared<std::future<void>>(std::move(task))] {
    try {
      task->get();
    } catch (...) {
      // A failed launch still ends the loop.
    }
    {
      std::lock_guard lock(state->mutex);
      // The stop is requested under the mutex so the waiter below cannot test the predicate and go
      // to sleep between the request and the notify.
      state->source.request_stop();
    }
    state->ended.notify_all();
    // A pump blocked waiting for messages would otherwise not look at its stop token until some
    // other message arrived.
    if (pump != nullptr) pump->Wake();
  });
  if (pump != nullptr) {
    pump->RunUntil(state->source.get_token());
    return;
  }
  std::unique_lock lock(state->mutex);
  state->ended.wait(lock, [&] { return state->source.stop_requested(); });
}

}  // namespace quenmarta
