#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "infrastructure/ini/ini_config.h"

namespace quenmarta {

// No file exists at the path.
class FileNotFoundError : public std::runtime_error {
 public:
  FileNotFoundError(const std::string& message, std::string path)
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A map from text to V that keeps the order in which keys were first added.
// Keys are compared exactly (ordinal, case-sensitive).
template <typename V>
class OrderedMap {
 public:
  using Item = std::pair<std::string, V>;

  const V* Find(const std::string& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &items_[found->second].second;
  }
  // The value of `key`, appended default-made when the key is new.
  V& GetOrAdd(const std::string& key) {
    const auto [found, added] = index_.try_emplace(key, items_.size());
    if (added) items_.emplace_back(key, V());
    return items_[found->second].second;
  }
  // Stores `value` under `key`; a key already there keeps its place.
  void Set(const std::string& key, V value) { GetOrAdd(key) = std::move(value); }

  const std::vector<Item>& Items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Item> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

using IniSection = OrderedMap<std::string>;

// An INI file read once, when the object is made: key lines before the first
// section header form the global section, later ones belong to the section
// of the header above them.
class IniFile {
 public:
  // Larger files are refused with FileReadError.
  static constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

  // Reads and parses the file at `path` with `settings`, or with
  // IniConfig::Default() when none are given. Throws FileNotFoundError when
  // no file exists there and FormatError for the first malformed line.
  explicit IniFile(std::string path, std::optional<IniConfig> settings = std::nullopt);

  // The value of `key` in `section`, or in the global section when `section`
  // is none or empty; `default_value` when there is no such section or key.
  std::optional<std::string> GetValue(
      const std::optional<std::string>& section, const std::string& key,
      const std::optional<std::string>& default_value = std::nullopt) const;

  const std::string& Path() const { return path_; }
  const IniConfig& Settings() const { return settings_; }
  const IniSection& Global() const { return global_; }
  // In the order of each section's first header.
  const OrderedMap<IniSection>& Sections() const { return sections_; }

 private:
  void Parse(const std::vector<std::string>& lines);

  std::string path_;
  IniConfig settings_;
  IniSection global_;
  OrderedMap<IniSection> sections_;
};

}  // namespace quenmarta
