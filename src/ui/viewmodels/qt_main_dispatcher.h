#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "application/threads.h"

namespace quenmarta::ui {

// The main thread's dispatcher over the Qt event loop. Send runs inline on
// the main thread and otherwise waits for the main thread to run the work;
// once the loop has ended (or Close was called) posts are dropped and sends
// fail at once, also those already waiting.
//
// Work crosses to the main thread through a queue of our own under a
// std::mutex; the Qt event posted alongside only wakes the main thread and
// carries no data. So the hand-over is ordered by a lock that the thread
// checkers see (Qt's event queue is guarded by its own futex-based lock,
// which they cannot see), and the main thread is recognised by the id taken
// when the dispatcher was made, not by asking Qt from another thread.
class QtMainDispatcher final : public IDispatcher,
                               public std::enable_shared_from_this<QtMainDispatcher> {
 public:
  // On the main thread, once the Q(Gui)Application exists: makes this the
  // main thread's dispatcher, sets Threads::Main and runs what was queued
  // for it. Returns the dispatcher.
  static std::shared_ptr<QtMainDispatcher> Install();

  QtMainDispatcher();
  ~QtMainDispatcher() override;

  void Post(std::function<void()> work) override;
  // Runs the queued work; on the main thread.
  void RunQueued();
  void Send(const std::function<void()>& work) override;
  // Ends the dispatcher: drops later posts and fails waiting sends.
  void Close();
  bool IsClosed() const;

 private:
  struct Pending;
  // Queues `work` and wakes the main thread when it is not woken yet; with
  // mutex_ held.
  void EnqueueLocked(std::function<void()> work);

  const std::thread::id main_thread_;
  QObject* receiver_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::function<void()>> queue_;
  bool wake_pending_ = false;
  std::uint64_t next_send_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> sends_;
};

// Queues `work` for the main thread without waiting; dropped when the
// main thread's loop has ended. Before the main thread is known the work
// waits in Threads::Main's queue.
void PostToMain(std::function<void()> work);

}  // namespace quenmarta::ui
