#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/contracts/roles.h"
#include "application/env.h"
#include "application/event_service.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// A request of the browser extension: open this URL.
struct LaunchUrlCommand {
  std::optional<std::string> Url;
  bool operator==(const LaunchUrlCommand&) const = default;
  std::string ToString() const;
};

// The answer to a request.
struct LaunchUrlCommandResponse {
  bool Ok = false;
  std::string Url;
  bool operator==(const LaunchUrlCommandResponse&) const = default;
  std::string ToString() const;
};

// How the application layer reads and writes the extension's messages.
struct ApplicationJsonContext {
  // Reads a request: member names match in any letter case, other members
  // are ignored, a missing or null "Url" gives no URL. The JSON literal null
  // is no command. Throws on text that is not such a request and on nesting
  // deeper than 64 levels; builds no document, so memory stays about the
  // size of the text.
  static std::optional<LaunchUrlCommand> ReadCommand(std::string_view json);
  // Compact JSON with every character outside ASCII, the HTML-sensitive
  // characters and the quote written as \u escapes.
  static std::string Write(const LaunchUrlCommandResponse& response);
};

// Where the host looks for its manifests and which extensions it admits.
struct NativeHostIdentity {
  // The running program's executable.
  std::string executable;
  // The user's home folder (macOS and Linux manifests live under it).
  std::string home;
  // The data folder (Windows manifests live under it).
  std::string app_data;
  std::string chromium_extension_id;
  std::string firefox_extension_id;
  quenmarta::Platform platform;
  // The user's configuration folder, where Chromium-family browsers keep
  // their data on Linux ($XDG_CONFIG_HOME); empty means `home`/.config.
  std::string config_home;

  static NativeHostIdentity ForThisProcess();
};

// The native-messaging host of the browser extension: installs the host
// manifest for a browser and serves the extension's requests over a pair
// of byte streams (standard input and output).
class NativeMessageService final : public INativeMessageService {
 public:
  NativeMessageService(std::shared_ptr<IEventService> events,
                       std::shared_ptr<spdlog::logger> logger,
                       NativeHostIdentity identity = NativeHostIdentity::ForThisProcess(),
                       int input = 0, int output = 1);

  // Writes the manifest for `type` into its per-user folder when none is
  // there or the one there differs (names another program, say); a manifest
  // that is already ours is left alone. Nothing for a type without a folder.
  std::future<void> InstallAsync(BrowserType type) override;

  // Serves one request at a time until the input ends; the reply to a URL
  // follows the launch request's handlers. A length that is negative or
  // beyond kMaxMessageBytes ends the conversation with an error.
  std::future<void> RunAsync() override;

  const std::string& ChromiumManifest() const { return chromium_manifest_; }
  const std::string& FirefoxManifest() const { return firefox_manifest_; }
  // The manifest's full path for `type`; none when the type has no folder.
  std::optional<std::filesystem::path> ManifestPath(BrowserType type) const;

  static constexpr std::string_view kHostName = "com.tarnovique.quenmarta.extension";
  static constexpr std::string_view kManifestFileName = "com.tarnovique.quenmarta.extension.json";
  static constexpr std::string_view kDescription = "Quenmarta Native Messaging Host";
  static constexpr std::int32_t kMaxMessageBytes = 64 << 20;

 private:
  void Run();
  void Reply(const LaunchUrlCommandResponse& response);

  std::shared_ptr<IEventService> events_;
  std::shared_ptr<spdlog::logger> logger_;
  NativeHostIdentity identity_;
  int input_;
  int output_;
  std::string chromium_manifest_;
  std::string firefox_manifest_;
};

}  // namespace quenmarta
