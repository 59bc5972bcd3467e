#include "platform/linux/desktop_entry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "domain/text.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// Bounds on the scan of the applications folders.
constexpr std::size_t kMaxEntriesPerFolder = 20000;
constexpr int kMaxFolderDepth = 4;

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string DesktopEntry::Get(std::string_view key) const {
  const auto found = keys.find(key);
  return found == keys.end() ? std::string() : found->second;
}

std::vector<std::string> DesktopEntry::GetList(std::string_view key) const {
  std::vector<std::string> items;
  const std::string value = Get(key);
  std::string item;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      item += ';';
      ++i;
    } else if (value[i] == ';') {
      if (!item.empty()) items.push_back(std::move(item));
      item.clear();
    } else {
      item += value[i];
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::optional<std::string> DesktopEntry::Program() const {
  const std::string value = Get("Exec");
  // String escapes first ("\s" is a space, "\\" one backslash), then the
  // quoting of arguments, as the desktop-entry rules read an Exec value.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      unescaped += next == 's'   ? ' '
                   : next == 'n' ? '\n'
                   : next == 't' ? '\t'
                   : next == 'r' ? '\r'
                                 : next;
    } else {
      unescaped += value[i];
    }
  }
  std::string program;
  const std::string_view text = TrimWhiteSpace(unescaped);
  if (text.starts_with('"')) {
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      program += text[i];
    }
  } else {
    program = std::string(text.substr(0, text.find_first_of(" \t")));
  }
  // "%%" is a literal "%".
  std::string plain;
  for (std::size_t i = 0; i < program.size(); ++i) {
    plain += program[i];
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  if (plain.empty()) return std::nullopt;
  return plain;
}

std::optional<DesktopEntry> DesktopEntry::Read(const std::string& path) {
  return ReadGroup(path, "[Desktop Entry]");
}

std::optional<DesktopEntry> DesktopEntry::ReadGroup(const std::string& path,
                                                    std::string_view header) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxBytes || error) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(std::move(line));
  return FromLines(lines, header);
}

std::optional<DesktopEntry> DesktopEntry::FromLines(const std::vector<std::string>& lines,
                                                    std::string_view header) {
  DesktopEntry entry;
  bool in_group = false;
  bool found = false;
  for (std::string_view line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view text = TrimWhiteSpace(line);
    if (text.empty() || text.starts_with('#')) continue;
    if (text.starts_with('[')) {
      // Only the first such group counts; keys after another group header
      // belong to that group.
      in_group = !found && text == header;
      found = found || in_group;
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(TrimWhiteSpace(text.substr(0, equals)));
    // The first of a repeated key counts.
    entry.keys.emplace(key, std::string(TrimWhiteSpace(text.substr(equals + 1))));
  }
  if (!found) return std::nullopt;
  return entry;
}

std::string DesktopEntry::QuoteExecArgument(std::string_view argument) {
  std::string quoted;
  const bool plain = !argument.empty() && argument.find_first_of(kReserved) == std::string::npos;
  if (!plain) quoted += '"';
  for (char c : argument) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (!plain) quoted += '"';
  return quoted;
}

std::string DesktopEntry::EscapeValue(std::string_view value) {
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    switch (value[i]) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case ' ':
        escaped += i == 0 ? "\\s" : " ";
        break;
      default:
        escaped += value[i];
    }
  }
  return escaped;
}

std::vector<InstalledDesktopEntry> FindDesktopEntries(const std::vector<std::string>& folders) {
  std::vector<InstalledDesktopEntry> entries;
  std::set<std::string, std::less<>> seen;
  for (const std::string& folder : folders) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (found.size() >= kMaxEntriesPerFolder) break;
      if (it.depth() >= kMaxFolderDepth) it.disable_recursion_pending();
      const fs::path& path = it->path();
      if (path.extension() != ".desktop") continue;
      std::error_code type_error;
      if (!it->is_regular_file(type_error)) continue;
      std::string id = path.lexically_relative(folder).generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      found.emplace_back(std::move(id), path);
    }
    std::sort(found.begin(), found.end());
    for (auto& [id, path] : found) {
      if (!seen.insert(id).second) continue;
      std::optional<DesktopEntry> entry = DesktopEntry::Read(path.string());
      if (!entry || EqualsIgnoreCase(entry->Get("Hidden"), "true")) continue;
      entries.push_back({std::move(id), path.string(), std::move(*entry)});
    }
  }
  return entries;
}

std::vector<std::string> MimeappsLists(const std::string& config_home,
                                       const std::vector<std::string>& config_dirs,
                                       const std::vector<std::string>& applications,
                                       const std::vector<std::string>& desktops) {
  std::vector<std::string> folders;
  if (!config_home.empty()) folders.push_back(config_home);
  folders.insert(folders.end(), config_dirs.begin(), config_dirs.end());
  folders.insert(folders.end(), applications.begin(), applications.end());
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    for (const std::string& desktop : desktops) {
      lists.push_back((fs::path(folder) / (desktop + "-mimeapps.list")).string());
    }
    lists.push_back((fs::path(folder) / "mimeapps.list").string());
  }
  return lists;
}

std::optional<std::string> DefaultApplication(const std::vector<std::string>& lists,
                                              std::string_view mime_type,
                                              const std::set<std::string, std::less<>>& installed) {
  for (const std::string& list : lists) {
    const std::optional<DesktopEntry> defaults =
        DesktopEntry::ReadGroup(list, "[Default Applications]");
    if (!defaults) continue;
    for (const std::string& id : defaults->GetList(mime_type)) {
      if (installed.contains(id)) return id;
    }
  }
  return std::nullopt;
}

}  // namespace quenmarta
