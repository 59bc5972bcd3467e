#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "application/threads.h"

namespace quenmarta::test_support {

// A thread with a work queue that stands in for the window's main thread. It
// installs its dispatcher on itself, as the UI toolkit does on its thread.
// Send runs work inline on that thread and otherwise queues it and waits,
// rethrowing what the work threw.
class DispatcherThread {
 public:
  DispatcherThread() : loop_(std::make_shared<Loop>()) {
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([loop = loop_, &started] {
      IDispatcher::SetCurrent(loop);
      loop->id = std::this_thread::get_id();
      started.set_value();
      loop->Run();
      // The thread's slot would otherwise keep the loop alive.
      IDispatcher::SetCurrent(nullptr);
    });
    running.wait();
  }

  DispatcherThread(const DispatcherThread&) = delete;
  DispatcherThread& operator=(const DispatcherThread&) = delete;

  ~DispatcherThread() {
    loop_->Stop();
    thread_.join();
  }

  std::thread::id Id() const { return loop_->id; }
  IDispatcher& Dispatcher() { return *loop_; }

  // Runs `work` on the thread and waits for it.
  void Send(const std::function<void()>& work) { loop_->Send(work); }
  void Post(std::function<void()> work) { loop_->Post(std::move(work)); }

  // Returns once everything posted before has run.
  void Drain() {
    loop_->Send([] {});
  }

 private:
  class Loop final : public IDispatcher {
   public:
    std::thread::id id;

    void Post(std::function<void()> work) override {
      {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(std::move(work));
      }
      changed_.notify_one();
    }

    void Send(const std::function<void()>& work) override {
      if (std::this_thread::get_id() == id) {
        work();
        return;
      }
      std::promise<void> done;
      auto finished = done.get_future();
      {
        std::lock_guard lock(mutex_);
        if (stopped_) throw std::logic_error("the dispatcher thread has stopped");
        queue_.push_back([&work, &done] {
          try {
            work();
            done.set_value();
          } catch (...) {
            done.set_exception(std::current_exception());
          }
        });
      }
      changed_.notify_one();
      finished.get();
    }

    void Run() {
      while (true) {
        std::function<void()> work;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
          if (queue_.empty()) return;
          work = std::move(queue_.front());
          queue_.pop_front();
        }
        work();
      }
    }

    // Runs what is queued already, then ends the loop.
    void Stop() {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
      }
      changed_.notify_one();
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
  };

  std::shared_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace quenmarta::test_support
