// quenmarta-default-browser: makes an installed quenmarta program the
// desktop's default web browser for the current user, with the program's
// own desktop-entry writer and registration (tools/make-default-browser
// runs it after installing).
//
//   quenmarta-default-browser <absolute path of the quenmarta program>
//
// Exit status: 0 done, 1 failed, 2 wrong arguments. What the xdg tools say
// when they fail is written to standard error.

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/linux/linux_default_browser_service.h"

int main(int argc, char** argv) {
  using namespace quenmarta;
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: quenmarta-default-browser <absolute path of quenmarta>\n");
    return 2;
  }
  try {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_pattern("quenmarta-default-browser: %v");
    auto logger = std::make_shared<spdlog::logger>("LinuxDefaultBrowserService", sink);
    LinuxDefaultBrowserService service(logger, LinuxFolders::ForCurrentUser(), argv[1]);
    if (!service.SetAsDefaultNow()) return 1;
    std::fprintf(stderr, "quenmarta-default-browser: wrote %s\n", service.EntryPath().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quenmarta-default-browser: %s\n", error.what());
    return 1;
  }
}
