#pragma once

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "application/event_service.h"
#include "application/tasks.h"
#include "infrastructure/data/sqlite_repo.h"

namespace quenmarta::ui::testing {

// Runs `work` on the worker pool and keeps the main thread's loop turning
// until it is done: the main thread never waits on the core.
template <typename F>
auto OffMain(F&& work) {
  auto future = Tasks::Run(std::forward<F>(work));
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return future.get();
}

// Turns the main loop until `done` holds or the time is up.
template <typename P>
bool Eventually(P done, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A real database file in a new temporary folder, with a real event bus.
struct TestRepo {
  std::filesystem::path folder;
  std::shared_ptr<EventService> events;
  std::shared_ptr<SqliteRepo> repo;

  // `time` is the bus's clock, which tells when the replay of Ready ends.
  explicit TestRepo(std::shared_ptr<const ITime> time = std::make_shared<SystemTime>())
      : events(std::make_shared<EventService>(std::move(time))) {
    std::string name = (std::filesystem::temp_directory_path() / "quenmarta-ui-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    repo = std::make_shared<SqliteRepo>(
        events, std::make_shared<spdlog::logger>("SqliteRepo",
                                                 std::make_shared<spdlog::sinks::null_sink_mt>()));
  }
  void Open() {
    OffMain([this] {
      repo->Init((folder / "app.db").string());
      repo->Ready().get();
    });
  }
  ~TestRepo() {
    repo.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Aborts the test program when the main thread stops turning its loop for
// longer than `limit`: a blocked main thread is a failure.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
      : limit_(limit) {
    beat_timer_.setInterval(10);
    QObject::connect(&beat_timer_, &QTimer::timeout, [this] { Beat(); });
    beat_timer_.start();
    Beat();
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto last = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(last_beat_.load()));
        // Only while the main thread is inside its loop (a test slot runs
        // between beats when it processes events).
        if (armed_.load() && std::chrono::steady_clock::now() - last > limit_) {
          std::fprintf(stderr, "FAIL: the main thread was blocked for more than %lld ms\n",
                       static_cast<long long>(limit_.count()));
          std::abort();
        }
      }
    });
  }
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  // The watch covers the time between Arm and Disarm.
  void Arm() {
    Beat();
    armed_ = true;
  }
  void Disarm() { armed_ = false; }

 private:
  void Beat() { last_beat_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

  std::chrono::milliseconds limit_;
  QTimer beat_timer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> armed_{false};
  std::atomic<std::chrono::steady_clock::rep> last_beat_{0};
  std::thread thread_;
};

}  // namespace quenmarta::ui::testing
