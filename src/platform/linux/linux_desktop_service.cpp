#include "platform/linux/linux_desktop_service.h"

#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "application/log_text.h"
#include "domain/text.h"
#include "infrastructure/json_shape.h"
#include "platform/linux/desktop_window.h"
#include "platform/linux/program_paths.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/x11_focused_window.h"

namespace quenmarta {

namespace {

std::atomic<int> lookups_running{0};

// The longest window list read; a real desktop's is a few KiB.
constexpr std::size_t kMaxWindowListBytes = 4u << 20;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::optional<std::string> FromWindowList(const LinuxDesktopOptions& options,
                                          const ProcessRunner& run, spdlog::logger& logger) {
  if (options.helper.empty() || !options.bus_address ||
      !LinuxDesktopService::OffersWindowList(options.desktop)) {
    return std::nullopt;
  }
  std::string reason;
  if (!SessionBus::Reachable(*options.bus_address, reason)) {
    logger.debug("No session bus for the window list: {reason}",
                 fmt::arg("reason", LogText(reason)));
    return std::nullopt;
  }
  const ProcResult result = run(
      options.helper, {"windows", *options.bus_address, std::to_string(options.timeout.count())},
      RunOptions::WaitForOutput());
  if (!result.Success) {
    logger.debug("The desktop offers no window list: {errors}",
                 fmt::arg("errors", LogText(result.Errors.empty() ? "" : result.Errors.front())));
    return std::nullopt;
  }
  std::string json;
  for (const std::string& line : result.Output) {
    if (json.size() + line.size() > kMaxWindowListBytes) return std::nullopt;
    json += line;
    json += '\n';
  }
  std::optional<std::string> focused = LinuxDesktopService::FocusedClassFromWindowList(json);
  if (!focused) logger.debug("The window list could not be read");
  return focused;
}

std::string FindFocusedClass(const LinuxDesktopOptions& options, const ProcessRunner& run,
                             spdlog::logger& logger) {
  try {
    if (std::optional<std::string> name = FromWindowList(options, run, logger)) return *name;
    if (std::optional<std::string> name = X11FocusedWindowClass(options.display)) return *name;
  } catch (const std::exception& error) {
    logger.debug("Looking up the focused window failed: {error}",
                 fmt::arg("error", LogText(error.what())));
  } catch (...) {
    logger.debug("Looking up the focused window failed");
  }
  return "";
}

}  // namespace

struct LinuxDesktopService::Lookup {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> result;
  std::chrono::steady_clock::time_point deadline;
};

LinuxDesktopOptions LinuxDesktopOptions::ForCurrentProcess() {
  return {Variable("XDG_CURRENT_DESKTOP"), Variable("DISPLAY"), DbusHelperPath(),
          SessionBus::Address(), std::chrono::milliseconds(200)};
}

LinuxDesktopService::LinuxDesktopService(std::shared_ptr<spdlog::logger> logger,
                                         LinuxDesktopOptions options, ProcessRunner run)
    : logger_(std::move(logger)), options_(std::move(options)), run_(std::move(run)) {}

LinuxDesktopService::~LinuxDesktopService() = default;

std::shared_ptr<LinuxDesktopService::Lookup> LinuxDesktopService::StartLookup() {
  auto lookup = std::make_shared<Lookup>();
  lookup->deadline = std::chrono::steady_clock::now() + options_.timeout;
  if (lookups_running.fetch_add(1) >= kMaxLookupsRunning) {
    lookups_running.fetch_sub(1);
    logger_->debug("Earlier window lookups still hang; the focused window is not looked up");
    lookup->result = "";
    return lookup;
  }
  try {
    std::thread([lookup, options = options_, run = run_, logger = logger_] {
      std::string name = FindFocusedClass(options, run, *logger);
      {
        std::lock_guard lock(lookup->mutex);
        lookup->result = std::move(name);
      }
      lookup->done.notify_all();
      lookups_running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& error) {
    lookups_running.fetch_sub(1);
    logger_->debug("Cannot start the window lookup: {error}",
                   fmt::arg("error", LogText(error.what())));
    lookup->result = "";
  }
  return lookup;
}

std::string LinuxDesktopService::GetLastActiveAppName() {
  const std::shared_ptr<Lookup> lookup = StartLookup();
  std::optional<std::string> name;
  {
    std::unique_lock lock(lookup->mutex);
    lookup->done.wait_until(lock, lookup->deadline, [&] { return lookup->result.has_value(); });
    name = lookup->result;
  }
  if (!name) {
    logger_->debug("The focused window was not found within {timeout} ms",
                   fmt::arg("timeout", options_.timeout.count()));
    return "";
  }
  logger_->debug("App '{AppName}' has the focus", fmt::arg("AppName", LogText(*name)));
  return std::move(*name);
}

std::optional<std::string> LinuxDesktopService::FocusedClassFromWindowList(std::string_view json) {
  std::vector<DesktopWindow> windows;
  try {
    windows = DesktopWindowJson::ReadList(json);
  } catch (const JsonError&) {
    return std::nullopt;
  }
  for (const DesktopWindow& window : windows) {
    if (window.HasFocus) return window.WmClass;
  }
  return std::string();
}

bool LinuxDesktopService::OffersWindowList(std::string_view desktop) {
  while (!desktop.empty()) {
    const std::size_t colon = desktop.find(':');
    if (EqualsIgnoreCase(TrimWhiteSpace(desktop.substr(0, colon)), "GNOME")) return true;
    if (colon == std::string_view::npos) break;
    desktop.remove_prefix(colon + 1);
  }
  return false;
}

int LinuxDesktopService::LookupsRunning() { return lookups_running.load(); }

}  // namespace quenmarta
