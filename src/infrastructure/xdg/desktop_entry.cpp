/*
 * Parses and writes desktop-entry syntax and uses it to find installed applications and the
 * default application for a MIME type. FromLines is the one parser: Read and ReadGroup feed it a
 * file's lines, and DefaultApplication feeds it a mimeapps.list's lines under the [Default
 * Applications] header. An Exec value goes through GetString, which undoes string escapes, then
 * ExecCommandLine; QuoteExecArgument and EscapeValue build such values in the reverse order.
 * FindDesktopEntries walks whole folders, while LookUpDesktopEntry probes only the paths one id
 * can map to.
 */
#include "infrastructure/xdg/desktop_entry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "domain/text.h"
#include "infrastructure/ini/text_file.h"
#include "infrastructure/xdg/previous_default_browser.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// Bounds on the scan of the applications folders; the lookup of an id goes
// as deep.
constexpr std::size_t kMaxEntriesPerFolder = 20000;
// Example: folder/a/b/c/d/x.desktop, four subfolders down, is reached by both the walk and the
// lookup; a file one folder deeper by neither.
constexpr int kMaxFolderDepth = 4;

// Characters that make QuoteExecArgument wrap an argument in double quotes; '%' is not among them,
// as it is doubled instead.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Whether a desktop file is installed cannot be told.
class CannotTell : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether anything is at `path` (a folder, when `folder`); CannotTell when
// that cannot be told.
bool Exists(const fs::path& path, bool folder) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A missing path or a non-folder in the middle of it counts as absent; any other error, such as
  // permission denied, is not a plain no and throws.
  if (error && error != std::errc::no_such_file_or_directory &&
      error != std::errc::not_a_directory) {
    throw CannotTell("cannot look at " + path.string() + ": " + error.message());
  }
  return folder ? fs::is_directory(status) : fs::exists(status);
}

// The file that desktop-file id `id` names below the applications folder
// `folder` (see LookUpDesktopEntry).
std::optional<fs::path> FindDesktopFile(const fs::path& folder, std::string_view id, int depth) {
  // Example: id kde-konqueror.desktop is tried as folder/kde-konqueror.desktop, then, split at its
  // only dash, as folder/kde/konqueror.desktop; the rest of the name is split again inside the
  // subfolder.
  const fs::path direct = folder / std::string(id);
  if (Exists(direct, false)) return direct;
  if (depth >= kMaxFolderDepth) return std::nullopt;
  // The last dash first: of two files for one id, the one whose path holds
  // a "/" later wins, as in FindDesktopEntries.
  for (std::size_t dash = id.rfind('-'); dash != std::string_view::npos && dash > 0;
       dash = id.rfind('-', dash - 1)) {
    // Each split tries the text before the dash as a subfolder; a leading dash is never split off,
    // since the loop stops at dash 0.
    const fs::path sub = folder / std::string(id.substr(0, dash));
    if (!Exists(sub, true)) continue;
    if (auto found = FindDesktopFile(sub, id.substr(dash + 1), depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::string DesktopEntry::Get(std::string_view key) const {
  const auto found = keys.find(key);
  return found == keys.end() ? std::string() : found->second;
}

// Splits at unescaped ';', turning "\;" into a literal ';' inside an item. Example:
// "a.desktop;;b\;c.desktop;" gives "a.desktop" and "b;c.desktop". Other escapes stay as written.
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

std::string DesktopEntry::GetString(std::string_view key) const { return UnescapeValue(Get(key)); }

std::optional<std::vector<std::string>> DesktopEntry::CommandLine(const std::string* url) const {
  return ExecCommandLine(GetString("Exec"), url);
}

// ExecCommandLine refuses an empty first word, so any list it returns has a non-empty front and
// front() is always there.
std::optional<std::string> DesktopEntry::Program() const {
  std::optional<std::vector<std::string>> words = CommandLine();
  if (!words) return std::nullopt;
  return std::move(words->front());
}

std::string DesktopEntry::UnescapeValue(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return text;
}

std::optional<std::vector<std::string>> ExecCommandLine(std::string_view exec,
                                                        const std::string* url) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::vector<std::string> words;
  bool url_placed = false;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && blank(exec[i])) ++i;
    if (i == exec.size()) break;
    std::string word;
    // Whether the word holds anything but field codes that were dropped; a
    // pair of quotes makes a word, even an empty one.
    bool kept = false;
    bool quoted = false;
    bool has_code = false;
    while (i < exec.size() && (quoted || !blank(exec[i]))) {
      const char c = exec[i];
      if (c == '"') {
        quoted = !quoted;
        kept = true;
        ++i;
      } else if (quoted && c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        // Outside quotes, or before any other character, a backslash falls through to the last
        // branch and is kept as a plain character.
        word += exec[i + 1];
        kept = true;
        i += 2;
      } else if (c == '%' && i + 1 < exec.size()) {
        const char code = exec[i + 1];
        i += 2;
        if (code == '%') {
          word += '%';
          kept = true;
        } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
          url_placed = true;
          has_code = true;
          if (url != nullptr) {
            word += *url;
            kept = true;
          }
        }
      } else {
        word += c;
        kept = true;
        ++i;
      }
    }
    if (quoted) return std::nullopt;
    // The program is named by the line itself, never by a field code.
    if (words.empty() && has_code) return std::nullopt;
    if (kept) words.push_back(std::move(word));
  }
  // Example: exec "\"\" %u" yields an empty first word from the quotes, and the line is refused
  // here.
  if (words.empty() || words.front().empty()) return std::nullopt;
  // Example: with a url u and no field code, "browser --new" gives browser, --new, u.
  if (url != nullptr && !url_placed) words.push_back(*url);
  return words;
}

std::optional<DesktopEntry> DesktopEntry::Read(const std::string& path) {
  return ReadGroup(path, "[Desktop Entry]");
}

std::optional<DesktopEntry> DesktopEntry::ReadGroup(const std::string& path,
                                                    std::string_view header) {
  std::error_code error;
  // The size is checked only for a regular file; a failed file_size returns the all-ones value and
  // so fails the size test too, and error is checked last.
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxBytes || error) {
    return std::nullopt;
  }
  // Binary mode leaves a '\r' at each CRLF line end; FromLines strips it before trimming.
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
    // Comments are only whole lines starting with '#' after trimming; a '#' inside a value stays
    // part of it.
    if (text.empty() || text.starts_with('#')) continue;
    if (text.starts_with('[')) {
      // Only the first such group counts; keys after another group header
      // belong to that group.
      in_group = !found && text == header;
      // Example: groups [A], [Desktop Entry], [B], [Desktop Entry] with header "[Desktop Entry]":
      // only the second group's keys are read, and the fourth header sets in_group false because
      // found is already true.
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
  // An empty argument is never plain, so it becomes "" and still forms a word in ExecCommandLine.
  const bool plain = !argument.empty() && argument.find_first_of(kReserved) == std::string::npos;
  if (!plain) quoted += '"';
  for (char c : argument) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    // '%' is doubled in both cases, since ExecCommandLine reads "%%" as '%' inside quotes too.
    // Example: 50% done becomes "50%% done" with the quotes.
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
        // Only a space as the first character becomes \s, which FromLines' trimming leaves in
        // place and UnescapeValue turns back into a space.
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
  // seen spans all folders, so an id seen in an earlier folder hides later files with that id,
  // even when the earlier file was Hidden or unreadable.
  std::set<std::string, std::less<>> seen;
  for (const std::string& folder : folders) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code error;
    // skip_permission_denied passes over unreadable subfolders; an error on the top folder itself,
    // such as its absence, leaves error set and the folder adds nothing.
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
    // By id, and of two files for one id the one whose path holds a "/"
    // later first ("web-browser.desktop" before "web/browser.desktop").
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      // Comparing the raw path strings is what puts '-' (0x2d) before '/' (0x2f) at the first
      // place they differ.
      return std::tie(a.first, a.second.native()) < std::tie(b.first, b.second.native());
    });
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
      // Example: folder /etc/xdg with desktops {GNOME} gives /etc/xdg/GNOME-mimeapps.list, then
      // /etc/xdg/mimeapps.list.
      lists.push_back((fs::path(folder) / (desktop + "-mimeapps.list")).string());
    }
    lists.push_back((fs::path(folder) / "mimeapps.list").string());
  }
  return lists;
}

DesktopEntryLookup LookUpDesktopEntry(const std::vector<std::string>& folders,
                                      std::string_view id) {
  DesktopEntryLookup found;
  // Checking the id first keeps a '/' or control character out of the paths FindDesktopFile builds
  // from it.
  if (!IsDesktopFileId(id)) {
    found.state = DesktopEntryLookup::State::Unknown;
    found.reason = "not a desktop-file id: " + std::string(id);
    return found;
  }
  try {
    for (const std::string& folder : folders) {
      const std::optional<fs::path> path = FindDesktopFile(folder, id, 0);
      if (!path) continue;
      found.path = path->string();
      std::optional<DesktopEntry> entry = DesktopEntry::Read(found.path);
      if (!entry) {
        found.state = DesktopEntryLookup::State::Unknown;
        found.reason = "cannot read " + found.path;
      } else if (EqualsIgnoreCase(entry->Get("Hidden"), "true")) {
        found.state = DesktopEntryLookup::State::Missing;
      } else {
        found.state = DesktopEntryLookup::State::Installed;
        found.entry = std::move(*entry);
      }
      return found;
    }
  } catch (const CannotTell& error) {
    found.state = DesktopEntryLookup::State::Unknown;
    found.reason = error.what();
  }
  // With no folder holding the file, state keeps its default, Missing.
  return found;
}

DefaultApplicationAnswer DefaultApplication(const std::vector<std::string>& lists,
                                            std::string_view mime_type,
                                            const std::vector<std::string>& applications) {
  DefaultApplicationAnswer answer;
  for (const std::string& list : lists) {
    std::string text;
    try {
      // A list that cannot be looked at throws CannotTell from Exists and lands in the same catch
      // as a failed read.
      if (!Exists(list, false)) continue;
      text = ReadUtf8File(list, DesktopEntry::kMaxBytes);
    } catch (const std::exception& error) {
      answer.doubt = error.what();
      return answer;
    }
    const std::optional<DesktopEntry> defaults =
        DesktopEntry::FromLines(SplitLines(text), "[Default Applications]");
    if (!defaults) continue;
    for (const std::string& id : defaults->GetList(mime_type)) {
      DesktopEntryLookup found = LookUpDesktopEntry(applications, id);
      if (found.state == DesktopEntryLookup::State::Installed) {
        answer.id = id;
        return answer;
      }
      // Stops rather than trying later ids, as an earlier id whose state is unknown may still be
      // the installed default.
      if (found.state == DesktopEntryLookup::State::Unknown) {
        answer.doubt = std::move(found.reason);
        return answer;
      }
    }
  }
  return answer;
}

}  // namespace quenmarta
