#pragma once

#include <string>

namespace quenmarta::mac {

// A URL as the system's URL objects hold one: parsed from text ("https:"),
// or a file URL made from a path, which remembers whether the path was
// marked as a folder.
struct SystemUrl {
  enum class UrlKind { kText, kFile };

  UrlKind Kind = UrlKind::kText;
  // The URL text, or the file path of a file URL.
  std::string Text;
  // For file URLs: the path was marked as a folder.
  bool IsDirectory = false;

  static SystemUrl FromText(std::string text) { return {UrlKind::kText, std::move(text), false}; }
  static SystemUrl FromFilePath(std::string path, bool is_directory) {
    return {UrlKind::kFile, std::move(path), is_directory};
  }

  bool operator==(const SystemUrl&) const = default;
  std::string ToString() const;
};

}  // namespace quenmarta::mac
