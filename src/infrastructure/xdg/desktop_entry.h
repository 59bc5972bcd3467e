#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// Reading and writing the parts of freedesktop.org desktop entries that
// browser discovery, the default-browser service and the route's last resort
// need. Every one of them reads entries, Exec lines, desktop-file ids and the
// mimeapps.list files through this file, so that they agree.
struct DesktopEntry {
  // The keys of the [Desktop Entry] group, with their values as written
  // (escapes not undone; localised keys such as Name[de] kept apart).
  std::map<std::string, std::string, std::less<>> keys;

  // The value of `key`, or "" when absent.
  std::string Get(std::string_view key) const;
  // The ";"-separated list value of `key`, without empty items.
  std::vector<std::string> GetList(std::string_view key) const;
  // The string value of `key` as the entry means it (see UnescapeValue); ""
  // when absent.
  std::string GetString(std::string_view key) const;
  // The words of the Exec key (see ExecCommandLine) with `url` in place of
  // the file and URL field codes, or without them when `url` is null.
  std::optional<std::vector<std::string>> CommandLine(const std::string* url = nullptr) const;
  // The program the Exec key starts: the first word of CommandLine; none
  // when there is no Exec key, it starts with nothing or cannot be read.
  std::optional<std::string> Program() const;

  // Reads the [Desktop Entry] group of the file at `path`; none when it
  // cannot be read, is larger than kMaxBytes or has no such group.
  static std::optional<DesktopEntry> Read(const std::string& path);
  // The keys of the first group headed `header` in the file at `path`, read
  // as Read reads its group; none when the file cannot be read, is larger
  // than kMaxBytes or has no such group.
  static std::optional<DesktopEntry> ReadGroup(const std::string& path, std::string_view header);
  static constexpr std::size_t kMaxBytes = 1u << 20;
  // The keys of the first group headed `header` (such as "[Desktop Entry]")
  // in the lines of a file of the same syntax (mimeapps.list), read as Read
  // reads its group; none when there is no such group.
  static std::optional<DesktopEntry> FromLines(const std::vector<std::string>& lines,
                                               std::string_view header);

  // `argument` written as one argument of an Exec key: as it is when it
  // holds no reserved character, else in double quotes with '"', '`', '$'
  // and '\' escaped by a backslash; then '%' doubled. The result still has
  // to go through EscapeValue to become the key's value.
  static std::string QuoteExecArgument(std::string_view argument);
  // `value` written as a string value: '\' doubled, newline, tab and
  // carriage return as \n, \t, \r, and a leading space as \s.
  static std::string EscapeValue(std::string_view value);
  // A string value as the entry means it: \s, \n, \t, \r and \\ undone (a
  // backslash before any other character is dropped).
  static std::string UnescapeValue(std::string_view value);
};

// The command line of an Exec value whose string escapes are already undone
// (DesktopEntry::UnescapeValue): words split at blanks; double quotes group
// blanks into a word and may stand anywhere in it, and inside them a
// backslash keeps a following '"', '`', '$' or '\\'; "%%" is "%"; %u, %U, %f
// and %F become `url` (when `url` is null they are dropped, and no URL is
// added), the other field codes are dropped, and a word made of nothing but
// dropped codes is no word. With a `url` that no field code took, it is
// added as the last word. None when there is no first word, it is empty or
// holds a file or URL field code, or a quote is left open.
std::optional<std::vector<std::string>> ExecCommandLine(std::string_view exec,
                                                        const std::string* url);

// One desktop entry found in the applications folders, by its desktop-file
// id (its path below the folder, with "/" written as "-").
struct InstalledDesktopEntry {
  std::string id;
  std::string path;
  DesktopEntry entry;
};

// The desktop entries of `folders` (searched in order, subfolders included;
// for an id found twice the first one counts), in folder order and by id
// within a folder. Entries marked Hidden=true are left out, and so are ids
// hidden by an earlier folder. LookUpDesktopEntry finds each of them by its
// id.
std::vector<InstalledDesktopEntry> FindDesktopEntries(const std::vector<std::string>& folders);

// What LookUpDesktopEntry found.
struct DesktopEntryLookup {
  enum class State {
    // `path` holds the entry, read into `entry`.
    Installed,
    // No folder has the id, or the first one that has it marks it
    // Hidden=true: the entry counts as removed.
    Missing,
    // Whether it is installed cannot be told (`reason` says why): the id is
    // not a plain desktop-file id, a folder cannot be looked at, or the
    // entry cannot be read.
    Unknown,
  };
  State state = State::Missing;
  std::string path;
  DesktopEntry entry;
  std::string reason;
};

// The desktop entry of desktop-file id `id` in the applications `folders`:
// the first folder that has a file for it decides. A file for it is the id
// itself in the folder or, as each "-" may stand for a subfolder's "/", a
// file in such a subfolder ("kde-konqueror.desktop" in kde/).
DesktopEntryLookup LookUpDesktopEntry(const std::vector<std::string>& folders, std::string_view id);

// The mimeapps.list files that name default applications, the one that
// counts most first: those of `config_home`, then of each of `config_dirs`,
// then of each applications folder; in every folder the desktop-specific
// lists ("<desktop>-mimeapps.list", in the order of `desktops`) before its
// mimeapps.list. Paths only: the files need not exist.
std::vector<std::string> MimeappsLists(const std::string& config_home,
                                       const std::vector<std::string>& config_dirs,
                                       const std::vector<std::string>& applications,
                                       const std::vector<std::string>& desktops);

// What DefaultApplication found: the id of the default application, or,
// when the lists name none, nothing; when they cannot tell, `doubt` says why
// (and `id` is none).
struct DefaultApplicationAnswer {
  std::optional<std::string> id;
  std::optional<std::string> doubt;
};

// The desktop-file id of the default application for `mime_type` that
// `lists` name, walked in order: each id of a list's [Default Applications]
// group is looked up in `applications` (LookUpDesktopEntry); the first
// installed one is the answer, a missing one is passed over (and a list
// naming none passes the question on), and one whose state is unknown ends
// the walk in doubt. A list that does not exist is passed over; one that
// cannot be read (not a file, unreadable, larger than DesktopEntry::kMaxBytes)
// ends the walk in doubt.
DefaultApplicationAnswer DefaultApplication(const std::vector<std::string>& lists,
                                            std::string_view mime_type,
                                            const std::vector<std::string>& applications);

}  // namespace quenmarta
