// A native-messaging host for tests: serves standard input and output with
// the real service and prints every launch request it receives to standard
// error as "launch <url>", counting it as opened. Log lines go to standard error too.

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>

#include "application/event_service.h"
#include "application/native_messaging.h"
#include "application/tasks.h"

int main() {
  using namespace quenmarta;
  std::signal(SIGPIPE, SIG_IGN);
  auto logger = spdlog::stderr_logger_st("NativeMessageService");
  logger->set_pattern("[%l] %v");
  logger->set_level(spdlog::level::debug);
  auto events = std::make_shared<EventService>();
  auto subscription = events->Subscribe<LaunchRequestEvent::FromBrowser>(
      [](const LaunchRequestEvent::FromBrowser& request) {
        std::fprintf(stderr, "launch %s\n", request.Url.c_str());
        request.Outcome()->store(true);
      });
  NativeMessageService service(events, logger);
  try {
    service.RunAsync().get();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 2;
  }
  return 0;
}
