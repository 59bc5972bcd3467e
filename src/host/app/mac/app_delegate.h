#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "host/app/mac/main_loop.h"

namespace quenmarta {

// A signal that holds at most one pending release: a second release before
// the wait is dropped.
class SingleSignal {
 public:
  void Release();
  // Takes the pending release, waiting at most `timeout`; false when none
  // came.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
};

// "00:00:00.2500000" for 250 ms, "00:00:05" for 5 s: hours, minutes and
// seconds, and seven decimals of the second when there are any.
std::string FormatTimeSpan(std::chrono::nanoseconds span);

// The application delegate of the start by the operating system: it receives
// the links the system hands over and launches them.
class AppDelegate {
 public:
  AppDelegate(std::shared_ptr<ILaunchesUrls> launcher, IMessagePump* pump)
      : launcher_(std::move(launcher)), pump_(pump) {}

  void DidFinishLaunching();
  // The hand-over: runs on the main thread and returns once the links have
  // been launched.
  void OpenUrls(const std::vector<std::string>& urls);
  // Whether the hand-over began (ended) within `timeout`; blocks the caller
  // until then.
  bool WaitForOpenUrlsRequest(std::chrono::milliseconds timeout);
  bool WaitForOpenUrlsCompleted(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<ILaunchesUrls> launcher_;
  IMessagePump* pump_;
  SingleSignal open_urls_request_;
  SingleSignal open_urls_completed_;
};

}  // namespace quenmarta
