#pragma once

#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "host/update/http_client.h"
#include "host/update/install_layout.h"
#include "host/update/release_feed.h"
#include "host/update/semantic_version.h"

namespace quenmarta {

// The platform and processor pair of this build, such as "linux-x64",
// "linux-arm64" or "osx-arm64".
std::string RuntimeIdentifier();

// The release-feed address of a site: `site`, "releases/", then
// `runtime_identifier` (a "/" is put after the site when it has none).
std::string ReleaseFeedAddress(std::string_view site, std::string_view runtime_identifier);

// The feed address the program uses: QUENMARTA_UPDATE_FEED when it is set
// and not blank, else BuiltInReleaseFeedAddress of the site the build was
// configured with (QUENMARTA_UPDATE_SITE).
std::string DefaultReleaseFeedAddress();

// The release-feed address of a configured update site; "" (no updates)
// when the site is blank.
std::string BuiltInReleaseFeedAddress(std::string_view site);

// An update the framework found: the newest full package of the feed.
struct UpdateInfo {
  ReleaseAsset FullRelease;
  // The feed's base address, against which the package's file is resolved.
  std::string BaseAddress;

  bool operator==(const UpdateInfo&) const = default;
};

struct ReleaseFeedOptions {
  // The base address of the feed: the document is <FeedAddress>/releases.json
  // and every package <FeedAddress>/<file>. Empty: updates are off.
  std::string FeedAddress;
  // The running version, as Env::Version gives it.
  std::string VersionText;
  // Where a managed installation lies and where the program runs from.
  InstalledAppLocator Locator{InstallLayout(""), ""};
  HttpTimeouts FeedTimeouts{std::chrono::seconds(15), std::chrono::seconds(60)};
  HttpTimeouts PackageTimeouts{std::chrono::seconds(15), std::chrono::minutes(30)};

  // The feed address, the build's version and the default installation.
  static ReleaseFeedOptions Production();
};

// The update manager: reads the release feed over HTTPS, tells whether a
// newer version exists, and, for a managed installation, downloads and
// verifies the newest full package and stages it for the next start
// (UpdateStartup applies it). Safe for use from several threads.
class ReleaseFeedChecker {
 public:
  explicit ReleaseFeedChecker(ReleaseFeedOptions options);

  // (the newest full package's version text, true) when it is newer than
  // CurrentVersion (an absent current version is older than any), else
  // ("", false). Runs on the worker pool; errors arrive in the future.
  std::future<std::pair<std::string, bool>> IsUpdateAvailableAsync(std::stop_token stop = {});

  // The running version's first three parts; nothing with fewer than three
  // parts. Throws FormatError when a part is not a decimal number.
  std::optional<SemanticVersion> CurrentVersion() const;
  static std::optional<SemanticVersion> CurrentVersionOf(std::string_view version_text);

  // The framework's own roles.

  // Whether the program runs from a managed installation (a release folder
  // of the layout); a system package or a build tree does not.
  bool IsInstalled() const { return options_->Locator.IsInstalled(); }
  std::optional<SemanticVersion> InstalledVersion() const {
    return options_->Locator.InstalledVersion();
  }

  // Reads and checks the feed document (at most ReleaseFeed::kMaxBytes).
  ReleaseFeed ReadFeed(std::stop_token stop) const;

  // The newest full package when it is newer than the installed release and
  // not staged already; nothing otherwise. Fails with UpdateError for an
  // installation the framework does not manage.
  std::future<std::optional<UpdateInfo>> CheckForUpdatesAsync(std::stop_token stop = {});

  // Downloads the package into the staging folder, bounded by its size in
  // the feed, and keeps it only when its size and SHA-256 match the feed; a
  // package that does not match is deleted and the future fails with
  // UpdateError. The verified package is then recorded as pending.
  std::future<void> DownloadUpdatesAsync(UpdateInfo info, std::stop_token stop = {});

  const ReleaseFeedOptions& Options() const { return *options_; }

 private:
  // Shared with the work on the pool, which may outlive a call's caller.
  std::shared_ptr<const ReleaseFeedOptions> options_;
};

}  // namespace quenmarta
