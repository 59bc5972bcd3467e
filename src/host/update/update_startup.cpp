#include "host/update/update_startup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "application/effect.h"
#include "application/log_text.h"
#include "host/update/sha256.h"
#include "host/update/update_errors.h"
#include "infrastructure/system/proc.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

template <typename... Args>
void Log(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
         fmt::format_string<Args...> format, Args&&... args) {
  if (logger) logger->log(level, format, std::forward<Args>(args)...);
}

// A member name tar may write only inside the folder it unpacks into.
bool IsSafeMember(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

// The most a package may unpack to: twenty times its own size, and never
// less than 64 MiB nor more than 4 GiB. A release compresses by a few times;
// a package that grows far more is built to fill the disk.
std::uintmax_t UnpackedLimit(std::uintmax_t package_size) {
  constexpr std::uintmax_t kFloor = std::uintmax_t{64} << 20;
  constexpr std::uintmax_t kCeiling = std::uintmax_t{4} << 30;
  return std::clamp(package_size * 20, kFloor, kCeiling);
}

// Decompresses `package` without keeping anything and tells whether it
// holds more than `limit` bytes; stops reading once it does.
bool UnpacksBeyond(const fs::path& package, std::uintmax_t limit) {
  gzFile file = gzopen(package.c_str(), "rb");
  if (file == nullptr) throw UpdateError("Cannot open the package " + package.filename().string());
  std::vector<char> buffer(1 << 16);
  std::uintmax_t total = 0;
  int read = 0;
  while ((read = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    total += static_cast<std::uintmax_t>(read);
    if (total > limit) break;
  }
  gzclose(file);
  // A read error is left to tar, which reports it in its own words.
  return total > limit;
}

// True when the entry at `path`, a symbolic link, leads outside `root` (a
// folder with every link in its own path resolved), however its target and
// the links it passes through are written.
bool LeavesFolder(const fs::path& path, const fs::path& root) {
  const auto outside = [&root](const fs::path& candidate) {
    const fs::path inside = candidate.lexically_relative(root);
    return inside.empty() || *inside.begin() == "..";
  };
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  if (error || target.is_absolute()) return true;
  if (outside((path.parent_path() / target).lexically_normal())) return true;
  // Links it passes through count as the system resolves them.
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error || outside(resolved);
}

// Refuses the unpacked release in `folder` when a symbolic link stands where
// the layout expects a folder or a file, or any link leads outside it.
void CheckLinks(const StagedUpdate& staged, const fs::path& folder) {
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) throw UpdateError("Cannot read the unpacked package " + staged.File);
  fs::path expected = root;
  for (const fs::path& part : fs::path(InstallLayout::kExecutable)) {
    expected /= part;
    if (fs::is_symlink(fs::symlink_status(expected, error))) {
      throw UpdateError("The package " + staged.File + " holds a symbolic link at '" +
                        expected.lexically_relative(root).string() + "'");
    }
  }
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_symlink(error) && LeavesFolder(it->path(), root)) {
      throw UpdateError("The package " + staged.File + " holds the link '" +
                        it->path().lexically_relative(root).string() +
                        "' that leads outside the release");
    }
  }
  if (error) throw UpdateError("Cannot read the unpacked package " + staged.File);
}

// Removes the release folders that are neither in use nor the one before,
// and what an interrupted run left behind. The caller holds the lock.
void Prune(const InstallLayout& layout, const std::vector<SemanticVersion>& keep) {
  std::error_code error;
  for (fs::directory_iterator it(layout.Root(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (name.starts_with(".unpack-") || name.starts_with(".current-")) {
      fs::remove_all(entry.path(), ignored);
      continue;
    }
    if (!entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    const auto version = SemanticVersion::Parse(name);
    if (!version || std::find(keep.begin(), keep.end(), *version) != keep.end()) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

// Unpacks `package` into a new hidden folder of the layout and returns it.
// Throws UpdateError when the package is not a safe, complete release.
fs::path Unpack(const InstallLayout& layout, const StagedUpdate& staged, const fs::path& package) {
  const std::uintmax_t limit = UnpackedLimit(staged.Size);
  if (UnpacksBeyond(package, limit)) {
    throw UpdateError("The package " + staged.File + " unpacks to more than " +
                      std::to_string(limit) + " bytes");
  }
  const ProcResult listing = Proc::Run("tar", {"-tzf", package.string()});
  if (!listing.Success) {
    throw UpdateError("Cannot read the package " + staged.File + ": " + Join(listing.Errors));
  }
  for (const std::string& member : listing.Output) {
    if (!IsSafeMember(member)) {
      throw UpdateError("The package " + staged.File + " holds the unsafe member '" + member + "'");
    }
  }
  // The long listing starts each member with its kind, as ls does. Only
  // files, folders and links are unpacked: tar would make a FIFO, and, for
  // root, a device node.
  const ProcResult kinds = Proc::Run("tar", {"-tvzf", package.string()});
  if (!kinds.Success) {
    throw UpdateError("Cannot read the package " + staged.File + ": " + Join(kinds.Errors));
  }
  for (const std::string& line : kinds.Output) {
    if (std::string_view("-dlh").find(line.front()) == std::string_view::npos) {
      throw UpdateError("The package " + staged.File +
                        " holds a member that is neither a file, a folder nor a link: '" + line +
                        "'");
    }
  }
  std::string folder = (layout.Root() / ".unpack-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    throw UpdateError("Cannot create a folder in '" + layout.Root().string() +
                      "': " + std::strerror(errno));
  }
  const ProcResult unpacked =
      Proc::Run("tar", {"-xzf", package.string(), "-C", folder, "--no-same-owner"});
  std::error_code ignored;
  if (!unpacked.Success) {
    fs::remove_all(folder, ignored);
    throw UpdateError("Cannot unpack the package " + staged.File + ": " + Join(unpacked.Errors));
  }
  try {
    CheckLinks(staged, folder);
  } catch (const UpdateError&) {
    fs::remove_all(folder, ignored);
    throw;
  }
  const fs::path program = fs::path(folder) / InstallLayout::kExecutable;
  if (!fs::is_regular_file(fs::symlink_status(program, ignored)) ||
      ::access(program.c_str(), X_OK) != 0) {
    fs::remove_all(folder, ignored);
    throw UpdateError("The package " + staged.File + " holds no program at " +
                      std::string(InstallLayout::kExecutable));
  }
  return folder;
}

// Runs `program` with "--version", its output thrown away (this process's
// standard output may be the browser extension's channel), in a process
// group of its own so that what it started ends with it. "" when it exits
// with status 0 within `limit`; otherwise why not.
std::string WhyItDoesNotStart(const fs::path& program, std::chrono::milliseconds limit) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::string path = program.string();
  std::string flag = "--version";
  char* const argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::string("it cannot be started: ") + std::strerror(error);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR)
      return std::string("cannot wait for it: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return "it did not answer its version query within " + std::to_string(limit.count()) + " ms";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) {
    return "its version query was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return "its version query failed with exit status " + std::to_string(WEXITSTATUS(status));
}

// Points `current` at `version` with one rename, so that it always names a
// whole release.
void SwitchCurrent(const InstallLayout& layout, const SemanticVersion& version) {
  const fs::path link = layout.Root() / (".current-" + std::to_string(::getpid()));
  std::error_code error;
  fs::remove(link, error);
  fs::create_symlink(version.ToString(), link, error);
  if (!error) fs::rename(link, layout.CurrentLink(), error);
  if (error) {
    std::error_code ignored;
    fs::remove(link, ignored);
    throw UpdateError("Cannot point '" + layout.CurrentLink().string() + "' at " +
                      version.ToString() + ": " + error.message());
  }
}

StartupResult ApplyLocked(const InstallLayout& layout, const SemanticVersion& installed,
                          const std::shared_ptr<spdlog::logger>& logger,
                          std::chrono::milliseconds start_limit) {
  std::optional<StagedUpdate> staged;
  try {
    staged = StagedUpdate::Read(layout);
  } catch (const UpdateError& error) {
    Log(logger, spdlog::level::err, "{error}; it was deleted",
        fmt::arg("error", LogText(error.what())));
    std::error_code ignored;
    fs::remove(layout.PendingManifest(), ignored);
    return {StartupOutcome::kDiscarded, "", {}};
  }
  if (!staged) return {StartupOutcome::kNothingStaged, "", {}};
  const SemanticVersion version = *SemanticVersion::Parse(staged->Version);
  const auto discard = [&](std::string_view why,
                           spdlog::level::level_enum level = spdlog::level::err) {
    Log(logger, level, "The staged update to version {version} was deleted: {reason}",
        fmt::arg("version", LogText(staged->Version)), fmt::arg("reason", LogText(why)));
    staged->Discard(layout);
    return StartupResult{StartupOutcome::kDiscarded, staged->Version, {}};
  };

  SemanticVersion in_use = installed;
  const std::optional<SemanticVersion> previous = layout.CurrentVersion();
  if (previous && *previous > in_use) in_use = *previous;
  if (version <= in_use) {
    return discard("version " + in_use.ToString() + " is already installed", spdlog::level::info);
  }

  const fs::path package = layout.StagedFolder() / staged->File;
  FileDigest digest;
  try {
    digest = DigestFile(package, staged->Size);
  } catch (const UpdateError& error) {
    return discard(error.what());
  }
  if (digest.Size != staged->Size || digest.Sha256 != staged->Sha256) {
    return discard("the package " + staged->File + " does not match its size and SHA-256");
  }

  fs::path folder;
  try {
    folder = Unpack(layout, *staged, package);
  } catch (const UpdateError& error) {
    return discard(error.what());
  }
  // A release whose program cannot run (a missing interpreter or library, a
  // program for another processor) would fail every later start, with no
  // way back: the release in use stays.
  if (const std::string why = WhyItDoesNotStart(folder / InstallLayout::kExecutable, start_limit);
      !why.empty()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return discard("its program " + std::string(InstallLayout::kExecutable) +
                   " does not start: " + why);
  }
  const fs::path release = layout.VersionFolder(version);
  std::error_code error;
  // A folder of this version is a leftover of an interrupted run: it is not
  // in use, since the staged version is newer than every release in use.
  fs::remove_all(release, error);
  if (!error) fs::rename(folder, release, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw UpdateError("Cannot move the release " + version.ToString() + " into '" +
                      release.string() + "': " + error.message());
  }
  SwitchCurrent(layout, version);
  staged->Discard(layout);

  std::vector<SemanticVersion> keep = {version, installed};
  if (previous) keep.push_back(*previous);
  Prune(layout, keep);
  Log(logger, spdlog::level::info, "Applied the update to version {version}",
      fmt::arg("version", LogText(version.ToString())));
  return {StartupOutcome::kApplied, version.ToString(), release / InstallLayout::kExecutable};
}

}  // namespace

StartupResult UpdateStartup::Apply(const InstalledAppLocator& locator,
                                   const std::shared_ptr<spdlog::logger>& logger,
                                   std::chrono::milliseconds start_limit) {
  const std::optional<SemanticVersion> installed = locator.InstalledVersion();
  if (!installed) return {StartupOutcome::kNotManaged, "", {}};
  const InstallLayout& layout = locator.Layout();
  std::error_code missing;
  if (!fs::exists(layout.PendingManifest(), missing))
    return {StartupOutcome::kNothingStaged, "", {}};
  try {
    const std::optional<UpdateLock> lock = UpdateLock::TryAcquire(layout);
    if (!lock) return {StartupOutcome::kBusy, "", {}};
    return ApplyLocked(layout, *installed, logger, start_limit);
  } catch (...) {
    // The program starts all the same, as the release it is.
    const auto error = std::current_exception();
    Log(logger, spdlog::level::err, "Could not apply the staged update: {exception}",
        fmt::arg("exception", LogText(Describe(error))));
    return {StartupOutcome::kFailed, "", {}};
  }
}

void UpdateStartup::Run(int argc, char** argv) {
  const InstalledAppLocator locator = InstalledAppLocator::Default();
  if (!locator.IsInstalled()) return;
  auto logger = std::make_shared<spdlog::logger>("UpdateStartup",
                                                 std::make_shared<spdlog::sinks::stderr_sink_mt>());
  const StartupResult result = Apply(locator, logger);
  if (result.Outcome != StartupOutcome::kApplied) return;
  std::string program = result.Executable.string();
  std::vector<char*> args;
  args.push_back(program.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  Log(logger, spdlog::level::err, "Cannot start version {version} at {path}: {error}",
      fmt::arg("version", LogText(result.Version)), fmt::arg("path", LogText(program)),
      fmt::arg("error", LogText(std::strerror(errno))));
}

}  // namespace quenmarta
