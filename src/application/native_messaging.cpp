#include "application/native_messaging.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "application/log_text.h"
#include "application/logging.h"
#include "application/tasks.h"
#include "core/unique_fd.h"
#include "domain/record_text.h"
#include "domain/text.h"
#include "domain/utf8.h"

#ifndef QUENMARTA_CHROMIUM_EXTENSION_ID
#define QUENMARTA_CHROMIUM_EXTENSION_ID "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
#endif
#ifndef QUENMARTA_FIREFOX_EXTENSION_ID
#define QUENMARTA_FIREFOX_EXTENSION_ID "quenmarta@example.invalid"
#endif

namespace quenmarta {

namespace {

constexpr char kLogPrefix[] = "NativeMessageService.RunAsync(): ";

void AppendEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Appends a JSON string literal in the escaping of the extension's peer:
// control characters, everything outside ASCII (as UTF-16 units) and the
// characters that matter in HTML become \u escapes.
void AppendJsonString(std::string& out, std::string_view text) {
  // At least this long: a long URL is not moved again while it is escaped.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  ForEachCodePoint(text, [&](char32_t code_point, bool valid) {
    if (!valid) code_point = 0xFFFD;
    switch (code_point) {
      case '\\':
        out += "\\\\";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\b':
        out += "\\b";
        return;
      case '\f':
        out += "\\f";
        return;
      case '"':
      case '&':
      case '\'':
      case '<':
      case '>':
      case '+':
      case '`':
        AppendEscape(out, code_point);
        return;
      default:
        break;
    }
    if (code_point < 0x20 || code_point == 0x7F) {
      AppendEscape(out, code_point);
    } else if (code_point < 0x80) {
      out += static_cast<char>(code_point);
    } else if (code_point < 0x10000) {
      AppendEscape(out, code_point);
    } else {
      const char32_t v = code_point - 0x10000;
      AppendEscape(out, 0xD800 + (v >> 10));
      AppendEscape(out, 0xDC00 + (v & 0x3FF));
    }
  });
  out += '"';
}

std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// The path as a JSON string's content: the quote, the backslash and the
// control characters escaped, every other byte as it is.
std::string JsonStringContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          AppendEscape(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The user's configuration folder as browsers on Linux find it: an absolute
// $XDG_CONFIG_HOME, else none (the home folder's .config).
std::string ConfigHome() {
  const char* value = std::getenv("XDG_CONFIG_HOME");
  if (value == nullptr || value[0] != '/') return "";
  return value;
}

// What lies at `path` when it is a regular file of at most `limit` bytes;
// none otherwise (missing, a folder, too long, unreadable).
std::optional<std::string> SmallFileText(const std::filesystem::path& path, std::size_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  // Grown since it was measured: not the manifest we would write either.
  if (file.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return text;
}

std::string Manifest(const std::string& escaped_path, std::string_view allow_member,
                     const std::string& allowed) {
  std::string text = "{\r\n";
  text += "  \"name\": \"" + std::string(NativeMessageService::kHostName) + "\",\r\n";
  text += "  \"description\": \"" + std::string(NativeMessageService::kDescription) + "\",\r\n";
  text += "  \"path\": \"" + escaped_path + "\",\r\n";
  text += "  \"type\": \"stdio\",\r\n";
  text += "  \"" + std::string(allow_member) + "\": [\r\n";
  text += "    \"" + allowed + "\"\r\n";
  text += "  ]\r\n";
  text += "}";
  return text;
}

// Reads up to `size` bytes; fewer only when the input ended.
std::size_t ReadFully(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Cannot read standard input");
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Reads a message of `length` bytes into `message`, growing it by at most
// 1 MiB a step; false when the input ends first.
bool ReadMessage(int fd, std::size_t length, std::string& message) {
  constexpr std::size_t kStep = std::size_t{1} << 20;
  message.clear();
  while (message.size() < length) {
    const std::size_t have = message.size();
    const std::size_t step = std::min(kStep, length - have);
    if (message.capacity() < have + step) {
      // Doubling, but never past the announced length.
      message.reserve(std::min(length, std::max(2 * message.capacity(), have + step)));
    }
    message.resize(have + step);
    const std::size_t got = ReadFully(fd, message.data() + have, step);
    if (got < step) {
      message.resize(have + got);
      return false;
    }
  }
  return true;
}

void WriteFully(int fd, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) {
    throw std::system_error(errno, std::generic_category(), "Cannot write standard output");
  }
}

// Reads a request from the parser's events without building the document:
// only the top-level "Url" member is kept and nesting deeper than
// kMaxDepth is refused, so a message of any admitted length costs about its
// own size in memory (a document of nested arrays costs some 80 times it).
class CommandReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Far deeper than any request needs.
  static constexpr int kMaxDepth = 64;

  // Nothing for the JSON literal null.
  // Takes the command out of the reader.
  std::optional<LaunchUrlCommand> Command() {
    if (top_level_null_) return std::nullopt;
    return std::move(command_);
  }

  bool null() override {
    if (depth_ == 0) {
      top_level_null_ = true;
    } else if (IsUrlValue()) {
      command_.Url.reset();
    }
    return true;
  }
  bool string(string_t& text) override {
    if (IsUrlValue()) {
      command_.Url = std::move(text);
      return true;
    }
    return Other();
  }
  bool boolean(bool) override { return Other(); }
  bool number_integer(number_integer_t) override { return Other(); }
  bool number_unsigned(number_unsigned_t) override { return Other(); }
  bool number_float(number_float_t, const string_t&) override { return Other(); }
  bool binary(binary_t&) override { return Other(); }
  bool start_object(std::size_t) override { return Open(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) throw std::invalid_argument("The message is not a JSON object");
    return Open();
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) url_next_ = EqualsIgnoreCase(name, "Url");
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    throw std::invalid_argument(error.what());
  }

 private:
  // The value of a top-level member named "Url" in any letter case.
  bool IsUrlValue() {
    if (depth_ != 1 || !url_next_) return false;
    url_next_ = false;
    return true;
  }
  // A value that is neither null nor a string, or a container.
  bool Other() {
    if (depth_ == 0) throw std::invalid_argument("The message is not a JSON object");
    if (IsUrlValue()) throw std::invalid_argument("The member \"Url\" is not a string");
    return true;
  }
  bool Open() {
    if (depth_ > 0) Other();
    if (depth_ == kMaxDepth) {
      throw std::invalid_argument("The message is nested deeper than " + std::to_string(kMaxDepth) +
                                  " levels");
    }
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  LaunchUrlCommand command_;
  int depth_ = 0;
  bool url_next_ = false;
  bool top_level_null_ = false;
};

}  // namespace

std::string LaunchUrlCommand::ToString() const {
  return RecordText("LaunchUrlCommand").Add("Url", Url).Build();
}

std::string LaunchUrlCommandResponse::ToString() const {
  return RecordText("LaunchUrlCommandResponse").Add("Ok", Ok).Add("Url", Url).Build();
}

std::optional<LaunchUrlCommand> ApplicationJsonContext::ReadCommand(std::string_view json) {
  CommandReader reader;
  nlohmann::json::sax_parse(json, &reader);
  return reader.Command();
}

std::string ApplicationJsonContext::Write(const LaunchUrlCommandResponse& response) {
  std::string json = std::string("{\"Ok\":") + (response.Ok ? "true" : "false") + ",\"Url\":";
  AppendJsonString(json, response.Url);
  json += '}';
  return json;
}

NativeHostIdentity NativeHostIdentity::ForThisProcess() {
  const char* home = std::getenv("HOME");
  return {ExecutablePath(),
          home != nullptr ? home : "",
          Env::AppDataPath(),
          QUENMARTA_CHROMIUM_EXTENSION_ID,
          QUENMARTA_FIREFOX_EXTENSION_ID,
          Env::Platform(),
          ConfigHome()};
}

NativeMessageService::NativeMessageService(std::shared_ptr<IEventService> events,
                                           std::shared_ptr<spdlog::logger> logger,
                                           NativeHostIdentity identity, int input, int output)
    : events_(std::move(events)),
      logger_(std::move(logger)),
      identity_(std::move(identity)),
      input_(input),
      output_(output) {
  const std::string path = JsonStringContent(identity_.executable);
  chromium_manifest_ = Manifest(path, "allowed_origins",
                                "chrome-extension://" + identity_.chromium_extension_id + "/");
  firefox_manifest_ = Manifest(path, "allowed_extensions", identity_.firefox_extension_id);
}

std::optional<std::filesystem::path> NativeMessageService::ManifestPath(BrowserType type) const {
  const bool firefox = Browser::FirefoxFamily().contains(type);
  const bool chromium = Browser::ChromiumFamily().contains(type);
  std::string folder;
  switch (identity_.platform) {
    case Platform::Mac:
      if (firefox) {
        folder = "/Library/Application Support/Mozilla/NativeMessagingHosts/";
      } else if (type == BrowserType::Brave) {
        folder = "/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts/";
      } else if (type == BrowserType::Chrome) {
        folder = "/Library/Application Support/Google/Chrome/NativeMessagingHosts/";
      } else if (type == BrowserType::Chromium) {
        folder = "/Library/Application Support/Chromium/NativeMessagingHosts/";
      } else if (type == BrowserType::Edge) {
        folder = "/Library/Application Support/Microsoft Edge/NativeMessagingHosts/";
      } else if (type == BrowserType::Vivaldi) {
        folder = "/Library/Application Support/Vivaldi/NativeMessagingHosts/";
      }
      if (!folder.empty()) folder = identity_.home + folder;
      break;
    case Platform::Linux: {
      // Firefox reads ~/.mozilla/native-messaging-hosts also when its
      // profiles live under $XDG_CONFIG_HOME/mozilla; Chromium and Chrome
      // read the NativeMessagingHosts folder of their data folder, which
      // lies under $XDG_CONFIG_HOME.
      const std::string config_home =
          identity_.config_home.empty() ? identity_.home + "/.config" : identity_.config_home;
      if (firefox) {
        folder = identity_.home + "/.mozilla/native-messaging-hosts/";
      } else if (type == BrowserType::Chrome) {
        folder = config_home + "/google-chrome/NativeMessagingHosts/";
      } else if (type == BrowserType::Chromium) {
        folder = config_home + "/chromium/NativeMessagingHosts/";
      }
      break;
    }
    case Platform::Windows:
      if (firefox) {
        folder = identity_.app_data + "\\NativeMessagingHosts\\Mozilla\\";
      } else if (chromium) {
        folder = identity_.app_data + "\\NativeMessagingHosts\\Chrome\\";
      }
      break;
  }
  if (folder.empty()) return std::nullopt;
  return std::filesystem::path(folder) / kManifestFileName;
}

std::future<void> NativeMessageService::InstallAsync(BrowserType type) {
  return Tasks::RunInline([this, type] {
    try {
      const auto path = ManifestPath(type);
      if (!path) return;
      const std::string& manifest =
          Browser::FirefoxFamily().contains(type) ? firefox_manifest_ : chromium_manifest_;
      if (SmallFileText(*path, manifest.size()) == manifest) return;
      std::filesystem::create_directories(path->parent_path());
      // Written beside it and renamed over it: a browser reading the
      // manifest meanwhile sees the old one or the new one, never half.
      std::filesystem::path part = *path;
      part += ".part-" + std::to_string(::getpid());
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      file << manifest;
      file.close();
      if (!file) {
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        throw std::system_error(error, std::generic_category(),
                                "Cannot write '" + part.string() + "'");
      }
      std::filesystem::rename(part, *path);
    } catch (...) {
      const auto error = std::current_exception();
      LogWithException(*logger_, spdlog::level::err, error,
                       "Could not install native message handler: {exception}",
                       fmt::arg("exception", LogText(Describe(error))));
      throw;
    }
  });
}

std::future<void> NativeMessageService::RunAsync() {
  return Tasks::Run([this] { Run(); });
}

void NativeMessageService::Run() {
  logger_->debug(
      "NativeMessageService.RunAsync(): Listening for messages from browser extension...");
  if (output_ == STDOUT_FILENO) {
    // Standard output is the reply stream: keep it for the replies alone and
    // send whatever else this process (or a browser it starts) prints to
    // standard error.
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (replies < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot set up the reply stream");
    }
    output_ = replies;
  }
  const UniqueFd close_output(output_);
  const UniqueFd close_input(input_);

  while (true) {
    char prefix[4];
    const std::size_t got = ReadFully(input_, prefix, sizeof prefix);
    if (got == 0) {
      logger_->debug("NativeMessageService.RunAsync(): No more data; exiting");
      return;
    }
    if (got < sizeof prefix) {
      logger_->debug(
          "NativeMessageService.RunAsync(): Input ended inside a length prefix; exiting");
      return;
    }
    std::int32_t length = 0;
    std::memcpy(&length, prefix, sizeof length);
    if (length < 0 || length > kMaxMessageBytes) {
      logger_->error(
          "NativeMessageService.RunAsync(): Message length {length} is outside 0 to {max}; exiting",
          fmt::arg("length", length), fmt::arg("max", kMaxMessageBytes));
      throw std::length_error("Native message length " + std::to_string(length) +
                              " is outside 0 to " + std::to_string(kMaxMessageBytes));
    }
    // The message grows as its bytes arrive: a length prefix alone claims
    // no memory.
    std::string message;
    if (!ReadMessage(input_, static_cast<std::size_t>(length), message)) {
      logger_->debug("NativeMessageService.RunAsync(): Input ended inside a message; exiting");
      return;
    }
    // Repaired in a copy only when needed: the message may be tens of MiB.
    if (!IsValidUtf8(message)) message = ReplaceInvalidSequences(message);
    logger_->debug("NativeMessageService.RunAsync(): Received {length} bytes of data: {message}",
                   fmt::arg("length", length), fmt::arg("message", LogText(message)));

    std::optional<LaunchUrlCommand> command;
    try {
      command = ApplicationJsonContext::ReadCommand(message);
    } catch (...) {
      LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                       "{}Could not parse json message", kLogPrefix);
      continue;
    }
    // The URL is all that is needed of the message from here on.
    std::string().swap(message);
    logger_->info("NativeMessageService.RunAsync(): Received command {command}",
                  fmt::arg("command", LogText(command ? command->ToString() : std::string())));

    // The extension learns whether the link was handed on: a request whose
    // publication failed opened nothing.
    bool handed_on = true;
    // The URL moves into the request, which is kept for the reply.
    std::shared_ptr<const LaunchRequestEvent::FromBrowser> request;
    if (command && command->Url) {
      request = std::make_shared<const LaunchRequestEvent::FromBrowser>(std::move(*command->Url));
      command.reset();
      try {
        events_->PublishAsync(request).get();
      } catch (...) {
        handed_on = false;
        LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                         "{}Could not publish launch request", kLogPrefix);
      }
    }
    try {
      Reply({handed_on, request ? request->Url : std::string()});
    } catch (...) {
      LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                       "{}Could not send response", kLogPrefix);
    }
  }
}

void NativeMessageService::Reply(const LaunchUrlCommandResponse& response) {
  const std::string json = ApplicationJsonContext::Write(response);
  const auto length = static_cast<std::int32_t>(json.size());
  char prefix[sizeof length];
  std::memcpy(prefix, &length, sizeof length);
  // Prefix and text go out one after the other: a long reply is not copied
  // into one frame first.
  WriteFully(output_, std::string_view(prefix, sizeof prefix));
  WriteFully(output_, json);
}

}  // namespace quenmarta
