#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/unique_fd.h"
#include "host/update/semantic_version.h"

namespace quenmarta {

// The folders of an installation that the updater manages (docs/updates.md):
//
//   <root>/<version>/          one unpacked release per folder, named by its
//                              version; the program is <version>/bin/quenmarta
//   <root>/current             relative symbolic link to the release in use
//   <root>/staged/             verified packages waiting for the next start
//   <root>/staged/pending.json what the next start applies
//   <root>/staged/.lock        taken while a package is staged or applied
//
// The default root is the "app" folder of the data folder.
class InstallLayout {
 public:
  explicit InstallLayout(std::filesystem::path root) : root_(std::move(root)) {}
  static InstallLayout Default();

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path VersionFolder(const SemanticVersion& version) const {
    return root_ / version.ToString();
  }
  std::filesystem::path CurrentLink() const { return root_ / "current"; }
  std::filesystem::path StagedFolder() const { return root_ / "staged"; }
  std::filesystem::path PendingManifest() const { return StagedFolder() / "pending.json"; }
  std::filesystem::path LockFile() const { return StagedFolder() / ".lock"; }

  // The version `current` points to; nothing when it is missing or does
  // not name a version folder.
  std::optional<SemanticVersion> CurrentVersion() const;

  // The program inside a release folder.
  static constexpr std::string_view kExecutable = "bin/quenmarta";
  // The largest package the updater downloads or unpacks.
  static constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;

 private:
  std::filesystem::path root_;
};

// Tells whether the running program lies inside a managed installation.
class InstalledAppLocator {
 public:
  InstalledAppLocator(InstallLayout layout, std::filesystem::path executable)
      : layout_(std::move(layout)), executable_(std::move(executable)) {}
  // The default layout and this process's executable.
  static InstalledAppLocator Default();
  // This process's executable with every link resolved; empty when the
  // system does not tell.
  static std::filesystem::path RunningExecutable();

  // The version of the release folder the executable lies in (through
  // `current` or directly); nothing when it lies outside the layout, as a
  // system package or a build tree does.
  std::optional<SemanticVersion> InstalledVersion() const;
  bool IsInstalled() const { return InstalledVersion().has_value(); }

  // The program that desktop entries and native-messaging manifests name:
  // in a managed installation <root>/current/bin/quenmarta, which follows
  // every update (the release folder the process runs from is deleted by
  // a later one); elsewhere the executable itself.
  std::filesystem::path StableExecutable() const;

  const InstallLayout& Layout() const { return layout_; }
  const std::filesystem::path& Executable() const { return executable_; }

 private:
  InstallLayout layout_;
  std::filesystem::path executable_;
};

// A package file name as the feed and the staging folder may carry it: a
// bare name of letters, digits and "._+-", not starting with ".", at most
// 255 characters.
bool IsSafeFileName(std::string_view name);

// A lowercase or uppercase hexadecimal SHA-256 digest (64 digits).
bool IsSha256Text(std::string_view text);

// The verified package the next start applies (staged/pending.json).
struct StagedUpdate {
  std::string Version;
  std::string File;
  std::uint64_t Size = 0;
  std::string Sha256;

  bool operator==(const StagedUpdate&) const = default;

  // Nothing when the layout has no pending update; throws UpdateError when
  // the manifest is unreadable or malformed.
  static std::optional<StagedUpdate> Read(const InstallLayout& layout);
  // Replaces the manifest atomically.
  void Write(const InstallLayout& layout) const;
  // Deletes the manifest and the package it names.
  void Discard(const InstallLayout& layout) const;
};

// An exclusive lock on the layout's lock file (flock), released when the
// object goes away.
class UpdateLock {
 public:
  // Waits for the lock. Throws UpdateError when the lock file cannot be
  // made.
  static UpdateLock Acquire(const InstallLayout& layout);
  // Nothing when another process holds the lock.
  static std::optional<UpdateLock> TryAcquire(const InstallLayout& layout);

  UpdateLock(UpdateLock&&) noexcept = default;
  UpdateLock& operator=(UpdateLock&&) = delete;

 private:
  explicit UpdateLock(UniqueFd fd) : fd_(std::move(fd)) {}
  static UniqueFd Open(const InstallLayout& layout);
  UniqueFd fd_;  // closing it releases the lock
};

// The content of `path`; throws UpdateError when it cannot be read or holds
// more than `max_bytes`.
std::string ReadFileBounded(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quenmarta
