/*
 * Bridges the operating system's hand-over of links to the waiting start code. OpenUrls runs the
 * launch and releases one SingleSignal before it and another after it. Another thread learns from
 * the two WaitFor methods whether the hand-over began and ended within its timeouts.
 * FormatTimeSpan renders those timeouts for the log.
 */
#include "host/app/mac/app_delegate.h"

#include <cstdio>

#include "application/env.h"
#include "application/log_text.h"

namespace quenmarta {

void SingleSignal::Release() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the lock means a waiter's predicate cannot check it and then sleep
    // past this release; the notify may follow outside the lock.
    pending_ = true;
  }
  changed_.notify_one();
}

bool SingleSignal::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate form ignores spurious wake-ups and returns at once when a release came before
  // the wait began.
  if (!changed_.wait_for(lock, timeout, [this] { return pending_; })) return false;
  // Taking the release clears it, so the next WaitFor waits for a new one.
  pending_ = false;
  return true;
}

std::string FormatTimeSpan(std::chrono::nanoseconds span) {
  using namespace std::chrono;
  // The span is counted in 100 ns ticks. For example, 250 ms is 2,500,000 ticks, giving 0 seconds
  // and a fraction of 2500000, printed as 00:00:00.2500000.
  const auto ticks = duration_cast<duration<long long, std::ratio<1, 10'000'000>>>(span).count();
  const long long seconds = ticks / 10'000'000;
  const long long fraction = ticks % 10'000'000;
  char text[48];
  if (fraction == 0) {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%07lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, fraction);
  }
  return text;
}

void AppDelegate::DidFinishLaunching() { Env::LogDebug("DidFinishLaunching()"); }

void AppDelegate::OpenUrls(const std::vector<std::string>& urls) {
  std::string joined;
  for (const std::string& url : urls) joined += (joined.empty() ? "" : ", ") + LogText(url);
  Env::LogDebug("OpenUrls: " + joined);
  open_urls_request_.Release();
  // This blocks until the launch's future ends while the pump keeps running. MainLoop::Run
  // swallows a failure, so the completion signal below is released either way.
  MainLoop::Run([&] { return launcher_->LaunchAsync(urls); }, pump_);
  open_urls_completed_.Release();
}

bool AppDelegate::WaitForOpenUrlsRequest(std::chrono::milliseconds timeout) {
  Env::LogDebug("WaitForOpenUrlsRequestAsync(" + FormatTimeSpan(timeout) + ")");
  return open_urls_request_.WaitFor(timeout);
}

bool AppDelegate::WaitForOpenUrlsCompleted(std::chrono::milliseconds timeout) {
  Env::LogDebug("WaitForOpenUrlsCompletedAsync(" + FormatTimeSpan(timeout) + ")");
  return open_urls_completed_.WaitFor(timeout);
}

}  // namespace quenmarta
