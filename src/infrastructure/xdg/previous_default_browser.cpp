/*
 * Checks desktop-file ids and keeps the previous default browser's id as the first line of a file
 * in a data folder; reading and writing both pass the id through IsDesktopFileId, so only a plain
 * id is stored or returned.
 */
#include "infrastructure/xdg/previous_default_browser.h"

#include <filesystem>
#include <fstream>

#include "infrastructure/system/atomic_file.h"

namespace quenmarta {

namespace {

std::filesystem::path FileIn(const std::string& data_folder) {
  return std::filesystem::path(data_folder) / kPreviousDefaultBrowserFileName;
}

}  // namespace

bool IsDesktopFileId(std::string_view id) {
  constexpr std::string_view kSuffix = ".desktop";
  // Example: ".desktop" alone fails the size test, ".x.desktop" the leading-dot test, and
  // "a.desktop" passes.
  if (id.size() <= kSuffix.size() || !id.ends_with(kSuffix) || id.starts_with('.')) return false;
  for (const char c : id) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::string> ReadPreviousDefaultBrowser(const std::string& data_folder) {
  std::ifstream in(FileIn(data_folder));
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  if (!IsDesktopFileId(line)) return std::nullopt;
  return line;
}

bool RememberPreviousDefaultBrowser(const std::string& data_folder, std::string_view desktop_id) {
  if (!IsDesktopFileId(desktop_id)) return false;
  std::filesystem::create_directories(data_folder);
  std::string content(desktop_id);
  content += '\n';
  // Mode 0600: only the owner may read or write the file.
  WriteFileAtomically(FileIn(data_folder), content, 0600);
  return true;
}

}  // namespace quenmarta
