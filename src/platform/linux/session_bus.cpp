#include "platform/linux/session_bus.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/unique_fd.h"

namespace quenmarta {

namespace {

bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// Tries to connect to the unix socket named `name` (a path, or with
// `abstract` a name in the abstract namespace). Returns 0 or the errno.
int TryConnect(const std::string& name, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (name.empty() || name.size() + offset >= sizeof(address.sun_path)) return ENAMETOOLONG;
  std::memcpy(address.sun_path + offset, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             name.size() + (abstract ? 0 : 1));
  const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return errno;
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    // A full backlog still means that a bus listens there.
    if (error != EAGAIN && error != EINPROGRESS) return error;
  }
  return 0;
}

}  // namespace

std::string SessionBus::EscapeValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlain(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::string> SessionBus::UnescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexValue(value[i + 1]);
    const int low = HexValue(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::string> SessionBus::AddressFrom(const char* bus_address_variable,
                                                   const char* runtime_dir) {
  if (bus_address_variable != nullptr && *bus_address_variable != '\0') {
    return std::string(bus_address_variable);
  }
  if (runtime_dir == nullptr || runtime_dir[0] != '/') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return "unix:path=" + EscapeValue(socket);
}

std::optional<std::string> SessionBus::Address() {
  return AddressFrom(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
}

bool SessionBus::Reachable(std::string_view address, std::string& reason) {
  reason.clear();
  bool any = false;
  for (std::string_view entry : Split(address, ';')) {
    if (entry.empty()) continue;
    any = true;
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
      reason = "the address has no transport";
      continue;
    }
    if (entry.substr(0, colon) != "unix") return true;
    std::optional<std::string> path;
    std::optional<std::string> abstract;
    for (std::string_view pair : Split(entry.substr(colon + 1), ',')) {
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      if (key == "path") path = UnescapeValue(pair.substr(equals + 1));
      if (key == "abstract") abstract = UnescapeValue(pair.substr(equals + 1));
    }
    if (!path && !abstract) return true;  // unix:runtime=yes and the like
    const int error = path ? TryConnect(*path, false) : TryConnect(*abstract, true);
    if (error == 0) return true;
    reason = std::strerror(error);
  }
  if (!any) reason = "the address is empty";
  return false;
}

}  // namespace quenmarta
