#include "host/update/install_layout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "application/env.h"
#include "host/update/update_errors.h"
#include "infrastructure/system/atomic_file.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// The manifest is a handful of short members; anything longer is not ours.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

}  // namespace

InstallLayout InstallLayout::Default() {
  return InstallLayout(fs::path(Env::AppDataPath()) / "app");
}

std::optional<SemanticVersion> InstallLayout::CurrentVersion() const {
  std::error_code error;
  fs::path target = fs::read_symlink(CurrentLink(), error).lexically_normal();
  if (error) return std::nullopt;
  if (!target.has_filename()) target = target.parent_path();
  return SemanticVersion::Parse(target.filename().string());
}

InstalledAppLocator InstalledAppLocator::Default() {
  return InstalledAppLocator(InstallLayout::Default(), RunningExecutable());
}

fs::path InstalledAppLocator::RunningExecutable() {
#if defined(__linux__)
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
#else
  // Only Linux installations are managed so far; elsewhere the program
  // counts as installed by other means.
  return {};
#endif
}

std::optional<SemanticVersion> InstalledAppLocator::InstalledVersion() const {
  if (executable_.empty()) return std::nullopt;
  std::error_code error;
  const fs::path executable = fs::canonical(executable_, error);
  if (error) return std::nullopt;
  const fs::path root = fs::canonical(layout_.Root(), error);
  if (error) return std::nullopt;
  const fs::path relative = executable.lexically_relative(root);
  // <version>/…/program: at least two parts, the first naming a release.
  if (std::distance(relative.begin(), relative.end()) < 2) return std::nullopt;
  return SemanticVersion::Parse(relative.begin()->string());
}

fs::path InstalledAppLocator::StableExecutable() const {
  if (!IsInstalled() || !layout_.CurrentVersion()) return executable_;
  return layout_.CurrentLink() / InstallLayout::kExecutable;
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '_' || c == '+' || c == '-';
  });
}

bool IsSha256Text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<StagedUpdate> StagedUpdate::Read(const InstallLayout& layout) {
  const fs::path path = layout.PendingManifest();
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  const std::string text = ReadFileBounded(path, kMaxManifestBytes);
  const auto malformed = [&](const std::string& why) {
    return UpdateError("The staged update manifest '" + path.string() + "' is malformed: " + why);
  };
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) throw malformed("not a JSON object");
  StagedUpdate staged;
  const auto text_member = [&](const char* name) {
    const auto found = json.find(name);
    if (found == json.end() || !found->is_string()) {
      throw malformed(std::string("\"") + name + "\" is not a text");
    }
    return found->get<std::string>();
  };
  staged.Version = text_member("version");
  staged.File = text_member("file");
  staged.Sha256 = text_member("sha256");
  const auto size = json.find("size");
  if (size == json.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
    throw malformed("\"size\" is not a positive whole number");
  }
  staged.Size = size->get<std::uint64_t>();
  if (!SemanticVersion::Parse(staged.Version)) throw malformed("\"version\" is not a version");
  if (!IsSafeFileName(staged.File)) throw malformed("\"file\" is not a bare file name");
  if (!IsSha256Text(staged.Sha256)) throw malformed("\"sha256\" is not a SHA-256 digest");
  std::transform(staged.Sha256.begin(), staged.Sha256.end(), staged.Sha256.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return staged;
}

void StagedUpdate::Write(const InstallLayout& layout) const {
  nlohmann::ordered_json json;
  json["version"] = Version;
  json["file"] = File;
  json["size"] = Size;
  json["sha256"] = Sha256;
  try {
    WriteFileAtomically(layout.PendingManifest(), json.dump(2) + "\n", 0600);
  } catch (const std::system_error& error) {
    throw UpdateError(error.what());
  }
}

void StagedUpdate::Discard(const InstallLayout& layout) const {
  std::error_code ignored;
  fs::remove(layout.PendingManifest(), ignored);
  if (IsSafeFileName(File)) fs::remove(layout.StagedFolder() / File, ignored);
}

UniqueFd UpdateLock::Open(const InstallLayout& layout) {
  std::error_code error;
  fs::create_directories(layout.StagedFolder(), error);
  if (error) {
    throw UpdateError("Cannot create '" + layout.StagedFolder().string() + "': " + error.message());
  }
  UniqueFd fd(::open(layout.LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    const int saved = errno;
    throw UpdateError("Cannot open '" + layout.LockFile().string() + "': " + ErrnoText(saved));
  }
  return fd;
}

UpdateLock UpdateLock::Acquire(const InstallLayout& layout) {
  UniqueFd fd = Open(layout);
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (const int error = errno; error != EINTR) {
      throw UpdateError("Cannot lock '" + layout.LockFile().string() + "': " + ErrnoText(error));
    }
  }
  return UpdateLock(std::move(fd));
}

std::optional<UpdateLock> UpdateLock::TryAcquire(const InstallLayout& layout) {
  UniqueFd fd = Open(layout);
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return UpdateLock(std::move(fd));
}

std::string ReadFileBounded(const fs::path& path, std::size_t max_bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UpdateError("Cannot open '" + path.string() + "'");
  std::string content(max_bytes + 1, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (file.bad()) throw UpdateError("Cannot read '" + path.string() + "'");
  content.resize(static_cast<std::size_t>(file.gcount()));
  if (content.size() > max_bytes) {
    throw UpdateError("'" + path.string() + "' is longer than " + std::to_string(max_bytes) +
                      " bytes");
  }
  return content;
}

}  // namespace quenmarta
