#pragma once

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/contracts/roles.h"
#include "application/tasks.h"
#include "host/update/install_layout.h"
#include "host/update/sha256.h"
#include "infrastructure/system/proc.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta::update_testing {

namespace fs = std::filesystem;

// Keeps every message logged through its logger, with its level.
class CapturedLog {
 public:
  explicit CapturedLog(const std::string& name)
      : sink_(std::make_shared<Sink>()), logger_(std::make_shared<spdlog::logger>(name, sink_)) {
    logger_->set_level(spdlog::level::debug);
  }
  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

  // The messages at `level` that contain `text`.
  std::size_t Count(spdlog::level::level_enum level, std::string_view text) const {
    std::size_t count = 0;
    for (const auto& [entry_level, message] : sink_->Entries()) {
      count += entry_level == level && message.find(text) != std::string::npos;
    }
    return count;
  }
  std::size_t Count(spdlog::level::level_enum level) const { return Count(level, ""); }

  // Everything, one message per line, for failure messages.
  std::string Text() const {
    std::string text;
    for (const auto& [level, message] : sink_->Entries()) {
      text += std::string(spdlog::level::to_string_view(level).data()) + ": " + message + "\n";
    }
    return text;
  }

 private:
  class Sink final : public spdlog::sinks::sink {
   public:
    void log(const spdlog::details::log_msg& message) override {
      std::lock_guard lock(mutex_);
      entries_.emplace_back(message.level,
                            std::string(message.payload.data(), message.payload.size()));
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    std::vector<std::pair<spdlog::level::level_enum, std::string>> Entries() const {
      std::lock_guard lock(mutex_);
      return entries_;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<std::pair<spdlog::level::level_enum, std::string>> entries_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

struct Notification {
  std::string Title;
  std::string Body;
  bool operator==(const Notification&) const = default;
  friend void PrintTo(const Notification& n, std::ostream* out) {
    *out << "(\"" << n.Title << "\", \"" << n.Body << "\")";
  }
};

// A notifier that remembers what it was asked to show.
class RecordingNotifier final : public INotifies {
 public:
  void Notify(std::string title, std::string body) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::move(title), std::move(body)});
  }
  std::vector<Notification> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> shown_;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A release's program: a shell script that prints its version.
inline std::string ProgramText(std::string_view version) {
  return "#!/bin/sh\necho " + std::string(version) + "\n";
}

// Builds a gzip-compressed tar package of `files` (name → content; names
// ending in "bin/quenmarta" are made executable) with tar, and returns its
// bytes. Members are stored as "./<name>", the way a release is packed.
// `links` adds symbolic links (name → target, stored as written).
inline std::string MakePackage(const testing::TempFolder& scratch, std::string_view name,
                               const std::map<std::string, std::string>& files,
                               const std::map<std::string, std::string>& links = {}) {
  const fs::path tree = scratch.path() / ("tree-" + std::string(name));
  for (const auto& [file, content] : files) {
    const fs::path path = tree / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    if (file.ends_with("bin/quenmarta")) ::chmod(path.c_str(), 0755);
  }
  for (const auto& [link, target] : links) {
    const fs::path path = tree / link;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
  }
  const fs::path package = scratch.path() / (std::string(name) + ".tar.gz");
  const ProcResult packed = Proc::Run("tar", {"-czf", package.string(), "-C", tree.string(), "."});
  if (!packed.Success) throw std::runtime_error("tar failed: " + packed.ToString());
  return ReadFile(package);
}

// One member of a package written header by header.
struct RawMember {
  std::string name;
  char type = '0';  // the tar type flag: '0' file, '3' character device, '6' FIFO, ...
  std::string content;
  unsigned mode = 0755;
};

// A gzip-compressed tar package of `members` in the ustar format, written
// without tar, so that it may hold members (device nodes) that only root
// could pack from a real tree. Returns its bytes.
inline std::string MakeRawPackage(const testing::TempFolder& scratch, std::string_view name,
                                  const std::vector<RawMember>& members) {
  // `width` - 1 octal digits, then a NUL.
  const auto octal = [](char* field, std::size_t width, std::uint64_t value) {
    field[width - 1] = '\0';
    for (std::size_t i = width - 1; i-- > 0; value >>= 3)
      field[i] = static_cast<char>('0' + (value & 7));
  };
  std::string archive;
  for (const RawMember& member : members) {
    std::array<char, 512> header{};
    std::snprintf(header.data(), 100, "%s", member.name.c_str());
    octal(&header[100], 8, member.mode);
    octal(&header[108], 8, 0);
    octal(&header[116], 8, 0);
    octal(&header[124], 12, member.type == '0' ? member.content.size() : 0);
    octal(&header[136], 12, 1700000000);
    header[156] = member.type;
    std::memcpy(&header[257], "ustar", 6);
    std::memcpy(&header[263], "00", 2);
    octal(&header[329], 8, member.type == '3' || member.type == '4' ? 1 : 0);
    octal(&header[337], 8, member.type == '3' || member.type == '4' ? 3 : 0);
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    octal(&header[148], 7, sum);
    archive.append(header.data(), header.size());
    if (member.type == '0') {
      archive += member.content;
      archive.append((512 - member.content.size() % 512) % 512, '\0');
    }
  }
  archive.append(1024, '\0');
  const fs::path tar = scratch.path() / (std::string(name) + ".tar");
  std::ofstream(tar, std::ios::binary) << archive;
  const ProcResult packed = Proc::Run("gzip", {"-f", tar.string()});
  if (!packed.Success) throw std::runtime_error("gzip failed: " + packed.ToString());
  return ReadFile(tar.string() + ".gz");
}

// A release package holding the program of `version`.
inline std::string MakeRelease(const testing::TempFolder& scratch, std::string_view version) {
  return MakePackage(scratch, "release-" + std::string(version),
                     {{"bin/quenmarta", ProgramText(version)}, {"share/readme.txt", "Quenmarta"}});
}

// One asset line of a feed.
struct FeedAsset {
  std::string Version;
  std::string Type;  // a JSON value: "\"full\"", "\"delta\"", "1", …
  std::string File;
  std::uint64_t Size = 1;
  std::string Sha256 = std::string(64, 'a');
};

inline FeedAsset FullAsset(std::string version, std::string file, const std::string& bytes) {
  return {std::move(version), "\"full\"", std::move(file), bytes.size(), Sha256::Of(bytes)};
}

inline std::string FeedJson(const std::vector<FeedAsset>& assets) {
  std::string json = "{\"format\": 1, \"assets\": [";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const FeedAsset& a = assets[i];
    json += (i ? ", " : "") + std::string("{\"version\": \"") + a.Version +
            "\", \"type\": " + a.Type + ", \"file\": \"" + a.File +
            "\", \"size\": " + std::to_string(a.Size) + ", \"sha256\": \"" + a.Sha256 + "\"}";
  }
  return json + "]}";
}

// A managed installation in a temporary folder: <root>/1.2.3/bin/quenmarta
// with `current` pointing at it, and a locator whose program is
// <root>/current/bin/quenmarta.
class ManagedInstall {
 public:
  explicit ManagedInstall(const testing::TempFolder& folder, std::string_view version = "1.2.3")
      : layout_(folder.path() / "data" / "app") {
    AddRelease(version);
    fs::create_directory_symlink(std::string(version), layout_.CurrentLink());
  }

  // An unpacked release folder, as an earlier update would have left it.
  void AddRelease(std::string_view version) const {
    const fs::path program = layout_.Root() / std::string(version) / InstallLayout::kExecutable;
    fs::create_directories(program.parent_path());
    std::ofstream(program) << ProgramText(version);
    ::chmod(program.c_str(), 0755);
  }

  const InstallLayout& layout() const { return layout_; }
  InstalledAppLocator Locator() const {
    return InstalledAppLocator(layout_, layout_.CurrentLink() / InstallLayout::kExecutable);
  }
  // The version `current` points to, as text; "" when none.
  std::string Current() const {
    const auto version = layout_.CurrentVersion();
    return version ? version->ToString() : "";
  }
  // The first line the program behind `current` prints.
  std::string RunCurrent() const {
    const ProcResult run =
        Proc::Run((layout_.CurrentLink() / InstallLayout::kExecutable).string(), {});
    return run.Success && !run.Output.empty() ? run.Output.front() : "";
  }
  // The names in the staging folder.
  std::vector<std::string> StagedNames() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(layout_.StagedFolder(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  InstallLayout layout_;
};

}  // namespace quenmarta::update_testing
