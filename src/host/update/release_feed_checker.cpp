#include "host/update/release_feed_checker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "application/env.h"
#include "application/tasks.h"
#include "core/unique_fd.h"
#include "domain/errors.h"
#include "domain/text.h"
#include "host/update/sha256.h"
#include "host/update/update_errors.h"

#ifndef QUENMARTA_UPDATE_SITE
#define QUENMARTA_UPDATE_SITE ""
#endif

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFeedVariable = "QUENMARTA_UPDATE_FEED";

std::string Resolve(std::string_view base, std::string_view name) {
  std::string address(base);
  if (address.empty() || address.back() != '/') address += '/';
  address += name;
  return address;
}

UpdateError NotManaged(const ReleaseFeedOptions& options) {
  return UpdateError(
      "The updater does not manage this installation: the program does not run "
      "from a release folder under '" +
      options.Locator.Layout().Root().string() + "'");
}

ReleaseFeed ReadFeed(const ReleaseFeedOptions& options, std::stop_token stop) {
  const std::string address = Resolve(options.FeedAddress, ReleaseFeed::kDocumentName);
  const std::string text =
      HttpClient::Get(address, ReleaseFeed::kMaxBytes, options.FeedTimeouts, std::move(stop));
  try {
    return ReleaseFeed::Parse(text);
  } catch (const UpdateError& error) {
    throw UpdateError(std::string(error.what()) + " (" + address + ")");
  }
}

// Whether `asset` already waits in the staging folder.
bool IsStaged(const InstallLayout& layout, const ReleaseAsset& asset) {
  std::optional<StagedUpdate> staged;
  try {
    staged = StagedUpdate::Read(layout);
  } catch (const UpdateError&) {
    return false;  // downloaded again, which replaces the bad manifest
  }
  if (!staged || staged->Version != asset.Version.ToString() || staged->Sha256 != asset.Sha256) {
    return false;
  }
  std::error_code error;
  const auto size = fs::file_size(layout.StagedFolder() / staged->File, error);
  return !error && size == asset.Size;
}

// A download in progress: a new hidden file in the staging folder, deleted
// unless it was moved into place.
class PartFile {
 public:
  explicit PartFile(const fs::path& folder, const std::string& file) {
    path_ = (folder / ("." + file + ".part-XXXXXX")).string();
    fd_.Reset(::mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) throw Failure("Cannot create");
  }
  ~PartFile() {
    if (!moved_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void Write(std::string_view bytes) {
    if (!WriteAll(fd_.Get(), bytes)) throw Failure("Cannot write");
    size_ += bytes.size();
  }
  std::uint64_t Size() const { return size_; }

  // Flushes the file to disk and closes it.
  void Finish() {
    if (::fsync(fd_.Get()) != 0) throw Failure("Cannot flush");
    if (!fd_.Close()) throw Failure("Cannot write");
  }

  void MoveTo(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) throw Failure("Cannot move");
    moved_ = true;
  }

 private:
  UpdateError Failure(const std::string& what) const {
    return UpdateError(what + " '" + path_ + "': " + std::strerror(errno));
  }

  std::string path_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  bool moved_ = false;
};

void Download(const ReleaseFeedOptions& options, const UpdateInfo& info, std::stop_token stop) {
  if (!options.Locator.IsInstalled()) throw NotManaged(options);
  const InstallLayout& layout = options.Locator.Layout();
  const ReleaseAsset& asset = info.FullRelease;
  if (!IsSafeFileName(asset.File) || !IsSha256Text(asset.Sha256) || asset.Size == 0 ||
      asset.Size > InstallLayout::kMaxPackageBytes) {
    throw UpdateError("The update to version " + asset.Version.ToString() +
                      " does not describe a package that can be downloaded");
  }
  std::error_code error;
  fs::create_directories(layout.StagedFolder(), error);
  if (error) {
    throw UpdateError("Cannot create '" + layout.StagedFolder().string() + "': " + error.message());
  }

  PartFile part(layout.StagedFolder(), asset.File);
  Sha256 digest;
  HttpClient::Fetch(Resolve(info.BaseAddress, asset.File), asset.Size, options.PackageTimeouts,
                    std::move(stop), [&](std::string_view piece) {
                      part.Write(piece);
                      digest.Update(piece);
                    });
  // Nothing is kept that does not match the feed: the part file is deleted
  // when the error leaves this function.
  if (part.Size() != asset.Size) {
    throw UpdateError("The download of " + asset.File + " failed verification: it has " +
                      std::to_string(part.Size()) + " bytes, the feed says " +
                      std::to_string(asset.Size) + "; it was deleted");
  }
  const std::string actual = digest.HexDigest();
  if (actual != asset.Sha256) {
    throw UpdateError("The download of " + asset.File + " failed verification: its SHA-256 is " +
                      actual + ", the feed says " + asset.Sha256 + "; it was deleted");
  }
  part.Finish();

  const UpdateLock lock = UpdateLock::Acquire(layout);
  std::optional<StagedUpdate> previous;
  try {
    previous = StagedUpdate::Read(layout);
  } catch (const UpdateError&) {
    // replaced below
  }
  part.MoveTo(layout.StagedFolder() / asset.File);
  StagedUpdate{asset.Version.ToString(), asset.File, asset.Size, asset.Sha256}.Write(layout);
  if (previous && previous->File != asset.File) {
    fs::remove(layout.StagedFolder() / previous->File, error);
  }
}

}  // namespace

std::string RuntimeIdentifier() {
#if defined(__linux__)
  std::string system = "linux";
#elif defined(__APPLE__)
  std::string system = "osx";
#elif defined(_WIN32)
  std::string system = "win";
#else
  std::string system = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return system + "-x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return system + "-arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return system + "-x86";
#elif defined(__arm__)
  return system + "-arm";
#else
  return system + "-unknown";
#endif
}

std::string ReleaseFeedAddress(std::string_view site, std::string_view runtime_identifier) {
  return Resolve(site, "releases/") + std::string(runtime_identifier);
}

std::string DefaultReleaseFeedAddress() {
  if (const char* feed = std::getenv(kFeedVariable); feed != nullptr) {
    const std::string_view address = TrimWhiteSpace(feed);
    if (!address.empty()) return std::string(address);
  }
  return BuiltInReleaseFeedAddress(QUENMARTA_UPDATE_SITE);
}

std::string BuiltInReleaseFeedAddress(std::string_view site) {
  if (TrimWhiteSpace(site).empty()) return {};
  return ReleaseFeedAddress(TrimWhiteSpace(site), RuntimeIdentifier());
}

ReleaseFeedOptions ReleaseFeedOptions::Production() {
  ReleaseFeedOptions options;
  options.FeedAddress = DefaultReleaseFeedAddress();
  options.VersionText = Env::Version();
  options.Locator = InstalledAppLocator::Default();
  return options;
}

ReleaseFeedChecker::ReleaseFeedChecker(ReleaseFeedOptions options)
    : options_(std::make_shared<const ReleaseFeedOptions>(std::move(options))) {}

std::optional<SemanticVersion> ReleaseFeedChecker::CurrentVersionOf(std::string_view version_text) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(version_text.find('.', start), version_text.size());
    const std::string_view part = version_text.substr(start, end - start);
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || last != part.data() + part.size()) {
      throw FormatError("The version '" + std::string(version_text) + "' has a part that is not " +
                        "a number: '" + std::string(part) + "'");
    }
    parts.push_back(value);
    if (end == version_text.size()) break;
    start = end + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  SemanticVersion version;
  version.Major = parts[0];
  version.Minor = parts[1];
  version.Patch = parts[2];
  return version;
}

std::optional<SemanticVersion> ReleaseFeedChecker::CurrentVersion() const {
  return CurrentVersionOf(options_->VersionText);
}

ReleaseFeed ReleaseFeedChecker::ReadFeed(std::stop_token stop) const {
  return quenmarta::ReadFeed(*options_, std::move(stop));
}

std::future<std::pair<std::string, bool>> ReleaseFeedChecker::IsUpdateAvailableAsync(
    std::stop_token stop) {
  return Tasks::Run([options = options_, stop]() -> std::pair<std::string, bool> {
    const std::optional<ReleaseAsset> newest = quenmarta::ReadFeed(*options, stop).NewestFull();
    if (!newest) return {"", false};
    const std::optional<SemanticVersion> current = CurrentVersionOf(options->VersionText);
    if (current && !(newest->Version > *current)) return {"", false};
    return {newest->Version.ToString(), true};
  });
}

std::future<std::optional<UpdateInfo>> ReleaseFeedChecker::CheckForUpdatesAsync(
    std::stop_token stop) {
  return Tasks::Run([options = options_, stop]() -> std::optional<UpdateInfo> {
    const std::optional<SemanticVersion> installed = options->Locator.InstalledVersion();
    if (!installed) throw NotManaged(*options);
    const std::optional<ReleaseAsset> newest = quenmarta::ReadFeed(*options, stop).NewestFull();
    if (!newest || !(newest->Version > *installed)) return std::nullopt;
    if (IsStaged(options->Locator.Layout(), *newest)) return std::nullopt;
    return UpdateInfo{*newest, options->FeedAddress};
  });
}

std::future<void> ReleaseFeedChecker::DownloadUpdatesAsync(UpdateInfo info, std::stop_token stop) {
  return Tasks::Run(
      [options = options_, info = std::move(info), stop] { Download(*options, info, stop); });
}

}  // namespace quenmarta
