/*
 * Routes work to the main (UI) thread through a per-thread dispatcher slot and one process-wide
 * MainThread. Set stores the calling thread's dispatcher once. Until then Dispatch queues actions
 * in a deque, and RunQueued later drains that queue through Invoke. Invoke and InvokeAsync throw
 * InvalidOperationError before Set has stored a dispatcher.
 */
#include "application/threads.h"

#include "domain/errors.h"

namespace quenmarta {

namespace {

// Each thread sees only the dispatcher installed on it, and an empty pointer where none was.
thread_local std::shared_ptr<IDispatcher> current_dispatcher;

}  // namespace

std::shared_ptr<IDispatcher> IDispatcher::Current() { return current_dispatcher; }

void IDispatcher::SetCurrent(std::shared_ptr<IDispatcher> dispatcher) {
  current_dispatcher = std::move(dispatcher);
}

bool MainThread::Set() {
  // With try_to_lock, a concurrent Set returns false instead of waiting.
  std::unique_lock lock(set_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (dispatcher_.load() != nullptr) {
    throw InvalidOperationError("Main thread was already set. Call it exactly once.");
  }
  // On a thread with no dispatcher this stores null, so IsSet stays false and a later Set does not
  // throw.
  dispatcher_.store(IDispatcher::Current());
  return true;
}

void MainThread::RunQueued() {
  while (true) {
    std::function<void()> action;
    {
      std::lock_guard lock(queue_lock_);
      if (queue_.empty()) return;
      // The action is moved out under the lock and run after the lock is released, so an action
      // that calls Dispatch can queue more work without deadlocking on queue_lock_.
      action = std::move(queue_.front());
      queue_.pop_front();
    }
    Invoke(action);
  }
}

void MainThread::Dispatch(std::function<void()> action) {
  if (auto dispatcher = dispatcher_.load()) {
    dispatcher->Send(action);
    return;
  }
  {
    std::lock_guard lock(queue_lock_);
    queue_.push_back(std::move(action));
  }
  // The main thread may have become known while this action was queued, after
  // it ran the queue: hand the queue over so that nothing is left behind.
  if (auto dispatcher = dispatcher_.load()) {
    dispatcher->Post([this] { RunQueued(); });
  }
}

void MainThread::Invoke(const std::function<void()>& action) {
  EnsureSet();
  dispatcher_.load()->Send(action);
}

std::future<void> MainThread::InvokeAsync(std::function<void()> action) {
  EnsureSet();
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  // The promise is held through a shared_ptr because std::function needs a copyable closure.
  dispatcher_.load()->Post([promise, action = std::move(action)] {
    try {
      action();
      promise->set_value();
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

void MainThread::EnsureSet() const {
  if (dispatcher_.load() == nullptr) {
    throw InvalidOperationError("Call Main.Set exactly once from the main thread first");
  }
}

MainThread& Threads::Main::Instance() {
  // A function-local static: it is built on first use, and that construction is thread-safe.
  static MainThread instance;
  return instance;
}

}  // namespace quenmarta
