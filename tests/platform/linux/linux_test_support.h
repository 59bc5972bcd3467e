/*
 * Test helpers for the Linux platform tests: a logger whose output can be read back, a private
 * dbus-daemon, fake D-Bus services that record their calls, and sockets that accept connections
 * but never reply, to act as a hung bus or X server. The fake services run sdbus event loops on
 * their own threads, so the state they record is guarded by a mutex and read through WaitFor or
 * calls(). Most helpers own a TempFolder, so their sockets and configuration files are removed
 * when the object is destroyed.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/child_server.h"
#include "infrastructure/temp_folder.h"

extern char** environ;

namespace quenmarta::linux_testing {

using namespace std::chrono_literals;

// A logger at Debug level whose lines ("[level] message") the test reads.
class CapturedLog {
 public:
  // The sink writes into stream_, and the "[%l] %v" pattern makes each line look like "[debug]
  // message".
  explicit CapturedLog(const std::string& name = "Test")
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_(std::make_shared<spdlog::logger>(name, sink_)) {
    sink_->set_pattern("[%l] %v");
    logger_->set_level(spdlog::level::debug);
  }
  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    // The logger is flushed before the stream is split on newlines, so buffered lines are
    // included.
    logger_->flush();
    std::vector<std::string> lines;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Forgets what was logged so far.
  void Clear() {
    std::lock_guard lock(mutex_);
    stream_.str("");
  }
  // The lines that start with "[<level>] ".
  std::vector<std::string> LinesAt(const std::string& level) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      // rfind at position 0 is a prefix test: "[warning] x" matches the level "warning".
      if (line.rfind("[" + level + "] ", 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  // stream_ is declared before sink_ because the sink is built on it in the initializer list.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

using testing::ChildServer;

// A private session bus: dbus-daemon with a configuration that activates no
// services, listening on a socket in a temporary folder.
class TestSessionBus {
 public:
  TestSessionBus() {
    // The configuration listens on a socket inside folder_, owns no service files and allows every
    // send and name, so tests can claim any name.
    const std::string config = folder_.Write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + folder_.PathOf("bus") + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // --nofork keeps the daemon a child of ChildServer, and --print-address=1 writes the bus
    // address to standard output.
    daemon_ = std::make_unique<ChildServer>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    // The first line printed is the address that clients connect to.
    address_ = daemon_->ReadLine();
  }
  const std::string& address() const { return address_; }

 private:
  // folder_ is declared before daemon_, so the daemon is stopped before its socket folder is
  // removed.
  quenmarta::testing::TempFolder folder_;
  std::unique_ptr<ChildServer> daemon_;
  std::string address_;
};

// One Notify call as the server received it.
struct ReceivedNotification {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::size_t hint_count = 0;
  std::int32_t expire_timeout = 0;
};

// org.freedesktop.Notifications on a test bus, recording what it receives.
class FakeNotificationServer {
 public:
  FakeNotificationServer(const std::string& address, std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)),
        connection_(sdbus::createSessionBusConnectionWithAddress(address)) {
    // Owning this name is what makes the notifier's calls on the bus reach this object.
    connection_->requestName("org.freedesktop.Notifications");
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/Notifications");
    const char* interface = "org.freedesktop.Notifications";
    object_->registerMethod("Notify").onInterface(interface).implementedAs(
        [this](const std::string& app_name, std::uint32_t replaces_id, const std::string& icon,
               const std::string& summary, const std::string& body,
               const std::vector<std::string>& actions,
               const std::map<std::string, sdbus::Variant>& hints, std::int32_t timeout) {
          std::lock_guard lock(mutex_);
          received_.push_back(
              {app_name, replaces_id, icon, summary, body, actions, hints.size(), timeout});
          changed_.notify_all();
          // The returned notification id is the running count: 1, 2 and so on.
          return static_cast<std::uint32_t>(received_.size());
        });
    object_->registerMethod("GetCapabilities").onInterface(interface).implementedAs([this] {
      // Whether this list contains "body-markup" decides if the notifier escapes the body.
      return capabilities_;
    });
    object_->finishRegistration();
    // Handlers run on sdbus's own thread from here on, hence the mutex around received_.
    connection_->enterEventLoopAsync();
  }
  // The event loop is stopped before the members its handlers touch are destroyed.
  ~FakeNotificationServer() { connection_->leaveEventLoop(); }

  // The notifications received once there are `count` of them, or what came
  // within `timeout`.
  std::vector<ReceivedNotification> WaitFor(std::size_t count,
                                            std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    // On timeout this returns whatever has arrived, which may be fewer than count.
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  std::vector<std::string> capabilities_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedNotification> received_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
};

// The GNOME Shell "Windows" extension's List method on a test bus,
// answering with a window list the test sets.
class FakeWindowListServer {
 public:
  explicit FakeWindowListServer(const std::string& address)
      : connection_(sdbus::createSessionBusConnectionWithAddress(address)) {
    connection_->requestName("org.gnome.Shell");
    object_ = sdbus::createObject(*connection_, "/org/gnome/Shell/Extensions/Windows");
    object_->registerMethod("List")
        .onInterface("org.gnome.Shell.Extensions.Windows")
        .implementedAs([this] {
          std::lock_guard lock(mutex_);
          ++calls_;
          // Returns the JSON last set by SetJson, or "[]" before any call to it.
          return json_;
        });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakeWindowListServer() { connection_->leaveEventLoop(); }

  void SetJson(std::string json) {
    std::lock_guard lock(mutex_);
    json_ = std::move(json);
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::string json_ = "[]";
  int calls_ = 0;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
};

// A unix socket that accepts connections and never says a word: a hung bus.
class SilentUnixSocket {
 public:
  SilentUnixSocket() : path_(folder_.PathOf("silent")) {
    // The socket is bound and listened on but never accepted from, so clients connect through the
    // kernel backlog and then wait forever for a reply.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path, so the value-initialized address keeps its
    // terminating NUL.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on " + path_);
    }
  }
  ~SilentUnixSocket() { close(fd_); }
  std::string address() const { return "unix:path=" + path_; }

 private:
  // folder_ must come before path_, whose initializer asks folder_ for the socket path.
  quenmarta::testing::TempFolder folder_;
  std::string path_;
  int fd_ = -1;
};

// A TCP listener on 127.0.0.1 that accepts connections and never answers:
// a hung X server, reached as DISPLAY "127.0.0.1:<port - 6000>".
class SilentXServer {
 public:
  SilentXServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ports from 6000 up map to displays.
    for (int port = 6100; port < 7000 && display_.empty(); ++port) {
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        display_ = "127.0.0.1:" + std::to_string(port - 6000);
      }
    }
    // Throws if no port in 6100 to 6999 is free, or if listen fails.
    if (display_.empty() || listen(fd_, 16) != 0) throw std::runtime_error("cannot listen");
  }
  ~SilentXServer() { close(fd_); }
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

}  // namespace quenmarta::linux_testing
