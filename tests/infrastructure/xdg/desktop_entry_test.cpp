/*
 * Tests the desktop-entry code: the quoting and escaping of an Exec value this program writes,
 * reading the [Desktop Entry] group of a file, finding entries by id across application folders,
 * choosing a default application from mimeapps.list files, and splitting Exec into a command line.
 * ParseExec is a separate reader of Exec values. It lets a value built by QuoteExecArgument and
 * EscapeValue be checked by reading it back, not only by comparing its text. Files are written
 * into TempFolder objects, which remove themselves when each test ends. The order of the folders
 * passed in is the lookup priority, earliest first.
 */
#include "infrastructure/xdg/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/temp_folder.h"

namespace quenmarta::xdg_test {
namespace {

using quenmarta::testing::TempFolder;

// Reads an Exec value back the way the desktop-entry rules describe it, on
// its own terms: string escapes first, then quoting, then "%%".
std::vector<std::string> ParseExec(std::string_view value) {
  // The first pass undoes the string escapes. \s, \n, \t and \r become their characters, and any
  // other escaped character stands for itself, so two backslashes give one. A lone backslash at
  // the very end is kept.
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
  // The second pass splits the text on spaces. A double-quoted part may sit inside a word, and
  // inside quotes a backslash makes the next character literal.
  std::vector<std::string> args;
  std::string current;
  bool in_word = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == '"') {
      // An opening quote starts a word even when nothing follows it, so "" yields an empty
      // argument.
      in_word = true;
      // An unclosed quote runs to the end of the text. The outer loop then ends, because i has
      // passed the end.
      for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
        current += unescaped[i];
      }
    } else if (c == ' ') {
      if (in_word) args.push_back(current);
      current.clear();
      in_word = false;
    } else {
      current += c;
      in_word = true;
    }
  }
  if (in_word) args.push_back(current);
  // The last pass turns each "%%" into "%" and leaves other percent codes, such as %u, as they
  // are.
  for (std::string& arg : args) {
    std::string plain;
    for (std::size_t i = 0; i < arg.size(); ++i) {
      plain += arg[i];
      // For example, "100%%" copies '1', '0', '0' and '%' and skips the second '%', giving "100%".
      if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
    }
    arg = plain;
  }
  return args;
}

std::string ExecValue(const std::string& path) {
  // Builds the Exec value this program would write for `path`: quoted as an argument, then escaped
  // as a string, followed by " %u" for the URL.
  return DesktopEntry::EscapeValue(DesktopEntry::QuoteExecArgument(path)) + " %u";
}

TEST(DesktopEntryExecTest, PlainPathsStayUnquoted) {
  // A path with no special characters needs no quotes.
  EXPECT_EQ(ExecValue("/usr/bin/quenmarta"), "/usr/bin/quenmarta %u");
}

TEST(DesktopEntryExecTest, PathsWithSpacesAreQuoted) {
  EXPECT_EQ(ExecValue("/opt/My Apps/quenmarta"), "\"/opt/My Apps/quenmarta\" %u");
}

TEST(DesktopEntryExecTest, QuotesDollarsBackticksAndBackslashesAreEscapedTwice) {
  // Inside quotes: \" \` \$ \\ ; then every backslash doubled as a string.
  EXPECT_EQ(DesktopEntry::QuoteExecArgument(R"(/a"b`c$d\e)"), R"("/a\"b\`c\$d\\e")");
  EXPECT_EQ(ExecValue(R"(/a"b\e)"), R"("/a\\"b\\\\e" %u)");
}

TEST(DesktopEntryExecTest, PercentSignsAreDoubled) {
  // Doubling the percent sign keeps "%/" from being read as a field code.
  EXPECT_EQ(ExecValue("/opt/100%/quenmarta"), "/opt/100%%/quenmarta %u");
}

TEST(DesktopEntryExecTest, EveryPathReadsBackAsOneArgument) {
  for (const std::string path :
       {"/usr/bin/quenmarta", "/opt/My Apps/quenmarta", "/opt/it's/q", R"(/a"b`c$d\e/q)",
        "/tmp/a;b&c|d<e>f~g*h?i#j(k)l/q", "/opt/100% sure/q", "/opt/tab\there/q",
        "/opt/line\nbreak/q", "/opt/Ünïcödé/q"}) {
    // The paths include spaces, shell characters, quotes, a tab, a newline, a percent sign and
    // non-ASCII text. Each must come back as exactly two arguments: the path itself and "%u".
    const std::vector<std::string> args = ParseExec(ExecValue(path));
    ASSERT_EQ(args.size(), 2u) << path;
    EXPECT_EQ(args[0], path);
    EXPECT_EQ(args[1], "%u");
  }
}

TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOnly) {
  TempFolder folder;
  // The first Name wins over the later duplicate, and keys and values are trimmed around '='. The
  // \r after the group header is ignored, and the MimeType under the later group is not read.
  const std::string path = folder.Write("a.desktop",
                                        "# comment\n"
                                        "[Desktop Entry]\r\n"
                                        "Type = Application\n"
                                        "Name=A\n"
                                        "Name[de]=B\n"
                                        "MimeType=text/html;x-scheme-handler/https;;\n"
                                        "Name=Second\n"
                                        "[Desktop Action New]\n"
                                        "MimeType=x-scheme-handler/mailto;\n");
  const auto entry = DesktopEntry::Read(path);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Get("Type"), "Application");
  EXPECT_EQ(entry->Get("Name"), "A");
  EXPECT_EQ(entry->Get("Name[de]"), "B");
  // A key that is not present reads as an empty string.
  EXPECT_EQ(entry->Get("Exec"), "");
  // GetList splits on ';' and drops the empty items, so the trailing ";;" adds nothing.
  EXPECT_EQ(entry->GetList("MimeType"),
            (std::vector<std::string>{"text/html", "x-scheme-handler/https"}));
}

TEST(DesktopEntryTest, FilesWithoutTheGroupOrTooLargeAreNoEntries) {
  TempFolder folder;
  // A file without the [Desktop Entry] group, a missing file and a folder all give nullopt.
  EXPECT_EQ(DesktopEntry::Read(folder.Write("a.desktop", "Type=Application\n")), std::nullopt);
  EXPECT_EQ(DesktopEntry::Read(folder.PathOf("missing.desktop")), std::nullopt);
  EXPECT_EQ(DesktopEntry::Read(folder.path().string()), std::nullopt);
  // kMaxBytes bytes of '#' on top of the header make the file larger than kMaxBytes, and Read
  // turns it down.
  const std::string large =
      "[Desktop Entry]\nType=Application\n" + std::string(DesktopEntry::kMaxBytes, '#');
  EXPECT_EQ(DesktopEntry::Read(folder.Write("large.desktop", large)), std::nullopt);
}

TEST(FindDesktopEntriesTest, FindsEntriesByIdInFolderOrder) {
  TempFolder user;
  TempFolder system;
  user.Write("b.desktop", "[Desktop Entry]\nName=User B\n");
  system.Write("a.desktop", "[Desktop Entry]\nName=System A\n");
  system.Write("b.desktop", "[Desktop Entry]\nName=System B\n");
  system.Write("kde/c.desktop", "[Desktop Entry]\nName=System C\n");
  system.Write("notes.txt", "[Desktop Entry]\nName=Not an entry\n");
  // The user folder comes first, so its b.desktop hides the system file with the same id. An entry
  // in a subfolder takes the subfolder's name and '-' as a prefix to its id. notes.txt is skipped.
  const auto entries = FindDesktopEntries({user.path().string(), system.path().string()});
  std::vector<std::string> names;
  for (const auto& found : entries) names.push_back(found.id + "=" + found.entry.Get("Name"));
  EXPECT_EQ(names, (std::vector<std::string>{"b.desktop=User B", "a.desktop=System A",
                                             "kde-c.desktop=System C"}));
}

TEST(FindDesktopEntriesTest, AHiddenEntryHidesTheSameIdInLaterFolders) {
  TempFolder user;
  TempFolder system;
  user.Write("firefox.desktop", "[Desktop Entry]\nHidden=true\n");
  system.Write("firefox.desktop", "[Desktop Entry]\nName=Firefox\n");
  // Hidden=true in an earlier folder removes the id, so the visible copy in the later folder is
  // not listed either.
  EXPECT_TRUE(FindDesktopEntries({user.path().string(), system.path().string()}).empty());
}

TEST(FindDesktopEntriesTest, MissingFoldersAreSkipped) {
  TempFolder system;
  system.Write("a.desktop", "[Desktop Entry]\nName=A\n");
  // The missing folder adds nothing and raises no error.
  EXPECT_EQ(FindDesktopEntries({"/nonexistent/applications", system.path().string()}).size(), 1u);
}

TEST(DesktopEntryTest, TheProgramIsTheFirstArgumentOfExec) {
  auto program = [](const std::string& exec) {
    // Builds an entry from a single Exec line under the group header and returns its Program(),
    // which is either the first Exec word or nullopt.
    return DesktopEntry::FromLines({"[Desktop Entry]", exec}, "[Desktop Entry]")->Program();
  };
  EXPECT_EQ(program("Exec=/usr/bin/firefox %u"), "/usr/bin/firefox");
  // Spaces around the key and around '=' are trimmed, and a tab also ends the first word.
  EXPECT_EQ(program("  Exec  =  firefox\t-new-window"), "firefox");
  // Quoted, with the string escapes undone first: a quote inside is written
  // with two backslashes, a space as "\s".
  EXPECT_EQ(program(R"(Exec="/opt/My \\"Web\\" Browser/run" %U)"), "/opt/My \"Web\" Browser/run");
  EXPECT_EQ(program(R"(Exec="/opt/with\sspace/run" %U)"), "/opt/with space/run");
  // Without quotes, \s still becomes a space, and that space then splits the word, leaving
  // "/opt/with".
  EXPECT_EQ(program(R"(Exec=/opt/with\sspace/run %U)"), "/opt/with");
  // A trailing \r is not part of the value.
  EXPECT_EQ(program("Exec=/usr/bin/brave\r"), "/usr/bin/brave");
  // TryExec is a different key, so there is no Exec and therefore no program.
  EXPECT_EQ(program("TryExec=/usr/bin/a"), std::nullopt);
  EXPECT_EQ(program("Exec="), std::nullopt);
  // An empty quoted program counts as no program.
  EXPECT_EQ(program("Exec=\"\" %u"), std::nullopt);
  // Every path this program writes into its own entry reads back whole.
  for (const std::string path : {"/opt/My Apps/quenmarta", R"(/a"b`c$d\e/q)", "/opt/100% sure/q"}) {
    // Ties the writer to the reader: the ExecValue built for each of these paths gives back the
    // whole path as the program.
    EXPECT_EQ(program("Exec=" + ExecValue(path)), path);
  }
}

TEST(MimeappsTest, TheListsComeInTheirOrderDesktopListsFirst) {
  // The order is the config home, then each config folder, then each applications folder. In each
  // folder the desktop-specific names come first, in the given desktop order, followed by plain
  // mimeapps.list. That gives 5 folders × 3 names = 15 paths.
  EXPECT_EQ(MimeappsLists("/home/u/.config", {"/etc/xdg/ubuntu", "/etc/xdg"},
                          {"/home/u/.local/share/applications", "/usr/share/applications"},
                          {"ubuntu", "gnome"}),
            (std::vector<std::string>{
                "/home/u/.config/ubuntu-mimeapps.list",
                "/home/u/.config/gnome-mimeapps.list",
                "/home/u/.config/mimeapps.list",
                "/etc/xdg/ubuntu/ubuntu-mimeapps.list",
                "/etc/xdg/ubuntu/gnome-mimeapps.list",
                "/etc/xdg/ubuntu/mimeapps.list",
                "/etc/xdg/ubuntu-mimeapps.list",
                "/etc/xdg/gnome-mimeapps.list",
                "/etc/xdg/mimeapps.list",
                "/home/u/.local/share/applications/ubuntu-mimeapps.list",
                "/home/u/.local/share/applications/gnome-mimeapps.list",
                "/home/u/.local/share/applications/mimeapps.list",
                "/usr/share/applications/ubuntu-mimeapps.list",
                "/usr/share/applications/gnome-mimeapps.list",
                "/usr/share/applications/mimeapps.list",
            }));
}

TEST(MimeappsTest, TheDefaultIsTheFirstInstalledEntryOfTheFirstListThatNamesOne) {
  TempFolder folder;
  // In the user list, added.desktop is listed only under [Added Associations], which does not
  // decide the default. gone.desktop has no installed entry, so the next id in the list is chosen
  // for https.
  const std::string user =
      folder.Write("user.list",
                   "[Added Associations]\nx-scheme-handler/https=added.desktop;\n"
                   "[Default Applications]\nx-scheme-handler/https=gone.desktop;chromium.desktop;\n"
                   "x-scheme-handler/http=firefox-esr.desktop\n");
  const std::string system =
      folder.Write("system.list",
                   "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop;\n"
                   "x-scheme-handler/mailto=thunderbird.desktop\n");
  for (const char* id : {"added.desktop", "chromium.desktop", "firefox-esr.desktop"}) {
    folder.Write(std::string("apps/") + id, "[Desktop Entry]\nType=Application\n");
  }
  const std::vector<std::string> apps = {folder.PathOf("apps")};
  const std::string missing = folder.PathOf("missing.list");
  // Every case here must answer without doubt. The id is nullopt when no list names an installed
  // entry.
  const auto id = [&](const std::vector<std::string>& lists, std::string_view type) {
    const DefaultApplicationAnswer answer = DefaultApplication(lists, type, apps);
    EXPECT_EQ(answer.doubt, std::nullopt);
    return answer.id;
  };
  // The missing list is skipped without raising doubt.
  EXPECT_EQ(id({missing, user, system}, "x-scheme-handler/https"), "chromium.desktop");
  EXPECT_EQ(id({user, system}, "x-scheme-handler/http"), "firefox-esr.desktop");
  // mailto is named only in the system list, and that entry is not installed in apps, so there is
  // no id.
  EXPECT_EQ(id({user, system}, "x-scheme-handler/mailto"), std::nullopt);
  // With only a missing list there is no id and no doubt.
  EXPECT_EQ(id({missing}, "x-scheme-handler/https"), std::nullopt);
  // A list naming nothing installed passes the question on.
  std::filesystem::remove(folder.PathOf("apps/chromium.desktop"));
  // Once the user list's installed choice is removed, the user list names nothing installed and
  // the system list decides.
  EXPECT_EQ(id({user, system}, "x-scheme-handler/https"), "firefox-esr.desktop");
}

// Each listed id is looked up as LookUpDesktopEntry does: a hidden entry is
// a removed one, passed over; one that cannot be told ends the walk in doubt.
TEST(MimeappsTest, AnIdThatCannotBeToldLeavesTheListsInDoubt) {
  struct Case {
    std::string what;
    std::string first_entry;  // the text of first.desktop, "" for none
    std::string listed;
    std::optional<std::string> id;
    bool doubt;
  };
  // In each case first.desktop is present, absent, hidden or without a group, or else the listed
  // id holds "../". second.desktop is always installed.
  const std::vector<Case> cases = {
      {"installed", "[Desktop Entry]\nName=First\n", "first.desktop;second.desktop",
       "first.desktop", false},
      {"missing: the next one", "", "first.desktop;second.desktop", "second.desktop", false},
      {"hidden: the next one", "[Desktop Entry]\nHidden=true\n", "first.desktop;second.desktop",
       "second.desktop", false},
      {"no entry group", "Name=First\n", "first.desktop;second.desktop", std::nullopt, true},
      {"not a desktop-file id", "", "../apps/first.desktop;second.desktop", std::nullopt, true},
  };
  // A fresh TempFolder for each case keeps one case's files out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // An empty first_entry means first.desktop is not written at all.
    if (!c.first_entry.empty()) folder.Write("apps/first.desktop", c.first_entry);
    folder.Write("apps/second.desktop", "[Desktop Entry]\nName=Second\n");
    const std::string list = folder.Write(
        "mimeapps.list", "[Default Applications]\nx-scheme-handler/https=" + c.listed + "\n");
    const DefaultApplicationAnswer answer =
        DefaultApplication({list}, "x-scheme-handler/https", {folder.PathOf("apps")});
    EXPECT_EQ(answer.id, c.id);
    // Only the file without a group and the "../" id stop the walk with doubt and no id. A missing
    // or hidden first entry passes on to second.desktop.
    EXPECT_EQ(answer.doubt.has_value(), c.doubt);
  }
  // A list that cannot be read: a folder, or one too large.
  TempFolder folder;
  folder.Write("apps/second.desktop", "[Desktop Entry]\nName=Second\n");
  // Writing folder.list/x makes folder.list a directory, so reading it as a list fails.
  folder.Write("folder.list/x", "");
  const std::string large =
      folder.Write("large.list", "[Default Applications]\nx-scheme-handler/https=second.desktop\n" +
                                     std::string(DesktopEntry::kMaxBytes, '#'));
  for (const std::string& list : {folder.PathOf("folder.list"), large}) {
    const DefaultApplicationAnswer answer =
        DefaultApplication({list}, "x-scheme-handler/https", {folder.PathOf("apps")});
    // A list that cannot be read gives doubt, rather than being skipped the way a missing list is.
    EXPECT_EQ(answer.id, std::nullopt) << list;
    EXPECT_TRUE(answer.doubt.has_value()) << list;
  }
}

TEST(LookUpDesktopEntryTest, TheFirstFolderThatHasTheIdDecides) {
  TempFolder user;
  TempFolder system;
  system.Write("firefox.desktop", "[Desktop Entry]\nName=Firefox\n");
  system.Write("kde/konqueror.desktop", "[Desktop Entry]\nName=Konqueror\n");
  system.Write("web-browser.desktop", "[Desktop Entry]\nName=Web Browser\n");
  system.Write("web/browser.desktop", "[Desktop Entry]\nName=In web/\n");
  user.Write("hidden.desktop", "[Desktop Entry]\nHidden=true\n");
  system.Write("hidden.desktop", "[Desktop Entry]\nName=Hidden\n");
  user.Write("broken.desktop", "no group\n");
  system.Write("broken.desktop", "[Desktop Entry]\nName=Broken\n");
  const std::vector<std::string> folders = {user.path().string(), system.path().string()};
  using State = DesktopEntryLookup::State;
  struct Case {
    std::string id;
    State state;
    std::string name;
  };
  // An id with '-' may match a file in a subfolder, but web-browser.desktop matches the top-level
  // file. A hidden user entry makes the id Missing. A user file with no group makes it Unknown
  // even though the system copy is good. An id that holds '/' is Unknown.
  for (const Case& c :
       {Case{"firefox.desktop", State::Installed, "Firefox"},
        Case{"kde-konqueror.desktop", State::Installed, "Konqueror"},
        Case{"web-browser.desktop", State::Installed, "Web Browser"},
        Case{"hidden.desktop", State::Missing, ""}, Case{"gone.desktop", State::Missing, ""},
        Case{"broken.desktop", State::Unknown, ""},
        Case{"kde/konqueror.desktop", State::Unknown, ""}}) {
    SCOPED_TRACE(c.id);
    const DesktopEntryLookup found = LookUpDesktopEntry(folders, c.id);
    EXPECT_EQ(found.state, c.state);
    EXPECT_EQ(found.entry.Get("Name"), c.name);
    // A reason is given exactly when the state is Unknown.
    EXPECT_EQ(found.reason.empty(), c.state != State::Unknown);
  }
  // Every entry the scan of the folders finds is found by its id.
  for (const InstalledDesktopEntry& entry : FindDesktopEntries(folders)) {
    const DesktopEntryLookup found = LookUpDesktopEntry(folders, entry.id);
    EXPECT_EQ(found.state, State::Installed) << entry.id;
    EXPECT_EQ(found.path, entry.path) << entry.id;
  }
}

TEST(ExecCommandLineTest, OneReadingOfExecForEveryCaller) {
  using Words = std::vector<std::string>;
  const std::string url = "https://a.example/?q=1";
  struct Case {
    std::string exec;
    std::optional<Words> without_url;
    std::optional<Words> with_url;
  };
  for (const Case& c : {
           // Each case gives the words without a URL and with one. The codes %u, %U and %F take
           // the URL's place and drop out when there is no URL; inside a word, as in "--url=%u",
           // only the code itself is replaced.
           Case{"firefox %u", Words{"firefox"}, Words{"firefox", url}},
           // Quotes may stand inside a word, as a shell reads them.
           Case{"fire\"fox\" %u", Words{"firefox"}, Words{"firefox", url}},
           Case{"\"/opt/My Browser/run\" --name=\"a \\\"b\\\"\" %F",
                Words{"/opt/My Browser/run", "--name=a \"b\""},
                Words{"/opt/My Browser/run", "--name=a \"b\"", url}},
           // Inside quotes only '"', '`', '$' and '\' are escaped.
           Case{"\"/opt/a\\b\\\\c\\$d\"", Words{"/opt/a\\b\\c$d"}, Words{"/opt/a\\b\\c$d", url}},
           // %% is a percent sign, quoted or not; other codes are dropped.
           Case{"\"/opt/100%% sure/b\" %i %c --x=100%% %k", Words{"/opt/100% sure/b", "--x=100%"},
                Words{"/opt/100% sure/b", "--x=100%", url}},
           Case{"b --url=%u", Words{"b", "--url="}, Words{"b", "--url=" + url}},
           Case{"epiphany", Words{"epiphany"}, Words{"epiphany", url}},
           Case{"b \"\" %U", Words{"b", ""}, Words{"b", "", url}},
           Case{"", std::nullopt, std::nullopt},
           Case{"  %u  ", std::nullopt, std::nullopt},
           Case{"\"\" %u", std::nullopt, std::nullopt},
           Case{"\"unclosed %u", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.exec);
    // A null URL pointer means there is no URL to place.
    EXPECT_EQ(ExecCommandLine(c.exec, nullptr), c.without_url);
    EXPECT_EQ(ExecCommandLine(c.exec, &url), c.with_url);
  }
}

}  // namespace
}  // namespace quenmarta::xdg_test
