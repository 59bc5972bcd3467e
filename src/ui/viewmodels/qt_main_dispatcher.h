#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "application/threads.h"

namespace quenmarta::ui {

// The main thread's dispatcher over the Qt event loop. Send runs inline on
// the main thread and otherwise waits for the main thread to run the work;
// once the loop has ended (or Close was called) posts are dropped and sends
// fail at once, also those already waiting.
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
  void Send(const std::function<void()>& work) override;
  // Ends the dispatcher: drops later posts and fails waiting sends.
  void Close();
  bool IsClosed() const;

 private:
  struct Pending;
  QObject* receiver_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_send_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> sends_;
};

// Queues `work` for the main thread without waiting; dropped when the
// main thread's loop has ended. Before the main thread is known the work
// waits in Threads::Main's queue.
void PostToMain(std::function<void()> work);

}  // namespace quenmarta::ui
