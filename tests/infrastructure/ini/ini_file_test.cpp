/*
 * Checks how IniFile reads a text file into global keys and named sections: which files it refuses
 * and with which error types, the exact FormatError messages for malformed lines, and how
 * comments, blanks, continuation lines, line ends and a byte-order mark are handled. It also
 * checks how IniConfig settings change that reading. The fixture writes each content to test.ini
 * in a temporary folder and builds an IniFile on it, and FormatMessage turns a parse into its
 * error text, or the empty text when the parse passes. Values are read through GetValue, order
 * through Sections() and Global(), and SplitLines is tested on its own.
 */
#include "infrastructure/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "domain/errors.h"
#include "infrastructure/ini/text_file.h"
#include "infrastructure/services/firefox_profile.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

using testing::TempFolderTest;

// Replaces every occurrence of `what`, resuming the search after the inserted text. For example,
// Replace("a\nb\n", "\n", "\r\n") gives "a\r\nb\r\n", and the "\n" inside each inserted "\r\n" is
// not found again.
std::string Replace(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

class IniFileTest : public TempFolderTest {
 protected:
  // Leaving the settings empty makes IniFile use the defaults, as KeepsItsOwnCopyOfTheSettings
  // shows for the separator and the name pattern.
  IniFile Read(std::string_view content, std::optional<IniConfig> settings = std::nullopt) {
    return IniFile(folder_.Write("test.ini", content), std::move(settings));
  }
  // The message of the FormatError that reading `content` fails with; the
  // empty text when it does not fail that way.
  std::string FormatMessage(std::string_view content,
                            std::optional<IniConfig> settings = std::nullopt) {
    // Only FormatError is caught; any other exception escapes and fails the test, so a file error
    // never looks like a passing parse.
    try {
      Read(content, std::move(settings));
    } catch (const FormatError& error) {
      return error.what();
    }
    return "";
  }
  std::string PathText() const { return folder_.PathOf("test.ini"); }
};

TEST_F(IniFileTest, MissingFileFailsWithFileNotFound) {
  // The missing file, the folder itself and the empty path all fail with FileNotFoundError, which
  // quotes the path exactly as given and keeps it in path().
  for (const std::string& path :
       {folder_.PathOf("missing.ini"), folder_.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    try {
      IniFile ini(path);
      FAIL() << "no error";
    } catch (const FileNotFoundError& error) {
      EXPECT_EQ(std::string(error.what()), "Ini file '" + path + "' not found!");
      EXPECT_EQ(error.path(), path);
    }
  }
}

TEST_F(IniFileTest, MalformedLinesFailWithTheirMessages) {
  IniConfig colon;
  colon.Separator = ':';
  IniConfig no_sections;
  no_sections.Sections = false;
  // The message shared by the four continuation cases; the marker it quotes is the default
  // backslash, escaped here.
  const std::string kBreakAfterContinuation =
      "Cannot have empty line or comment after multiline value (previous line ended with '\\' "
      "which means value should continue to this line).";
  struct Case {
    std::string content;
    std::optional<IniConfig> settings;
    std::string message;  // {path} stands for the file's path.
  };
  // Line numbers start at 1 and count blank and comment lines. The quoted line keeps its
  // surrounding blanks, while the section name in parentheses is trimmed.
  const Case cases[] = {
      // A header without its closing bracket; the line is quoted as read, blanks included.
      {"a=1\n  [Profile0 \n", std::nullopt,
       "Invalid line 2 in ini file '{path}': '  [Profile0 ' does not have a closing bracket ] "
       "for section."},
      // The inline comment is cut first, taking the bracket with it.
      {"[General ; note]\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': '[General ; note]' does not have a closing "
       "bracket ] for section."},
      // A section name that fails the pattern: the default one admits no "-"
      // and no blank.
      {"[Profile-1]\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': '[Profile-1]' is a section ('Profile-1') but "
       "section name did not pass the regex validation."},
      {"\n\n[ two words ]\n", std::nullopt,
       "Invalid line 3 in ini file '{path}': '[ two words ]' is a section ('two words') but "
       "section name did not pass the regex validation."},
      {"[]\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': '[]' is a section ('') but section name did not "
       "pass the regex validation."},
      // Only the outer brackets go when a blank stands between them.
      {"[ [Profile0] ]\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': '[ [Profile0] ]' is a section ('[Profile0]') but "
       "section name did not pass the regex validation."},
      // The Firefox pattern needs a good last character.
      {"[Profile0 ]x-]\n", FirefoxProfile::IniSettings(), ""},
      {"[Profile!]\n", FirefoxProfile::IniSettings(),
       "Invalid line 1 in ini file '{path}': '[Profile!]' is a section ('Profile!') but "
       "section name did not pass the regex validation."},
      // A key line without the separator, which is named at the end.
      {"[General]\n  just some text  \n", std::nullopt,
       "Invalid line 2 in ini file '{path}': '  just some text  ' does not have the sign to "
       "split between key and value (=)."},
      {"key=value\n", colon,
       "Invalid line 1 in ini file '{path}': 'key=value' does not have the sign to split "
       "between key and value (:)."},
      {"]\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': ']' does not have the sign to split between key "
       "and value (=)."},
      // Without sections a header is an ordinary key line.
      {"[General]\n", no_sections,
       "Invalid line 1 in ini file '{path}': '[General]' does not have the sign to split "
       "between key and value (=)."},
      // A key that fails the pattern.
      {"[General]\nbad key = 1\n", std::nullopt,
       "Invalid line 2 in ini file '{path}': 'bad key = 1' key part 'bad key' did not pass the "
       "regex validation."},
      {"=value\n", std::nullopt,
       "Invalid line 1 in ini file '{path}': '=value' key part '' did not pass the regex "
       "validation."},
      {"[a]=b\n", no_sections,
       "Invalid line 1 in ini file '{path}': '[a]=b' key part '[a]' did not pass the regex "
       "validation."},
      // An empty line or a comment right after a continued value.
      {"Path=one \\\n\nNext=1\n", std::nullopt,
       "Invalid line 2 in ini file '{path}': " + kBreakAfterContinuation},
      {"Path=one\\\n   \t \n", std::nullopt,
       "Invalid line 2 in ini file '{path}': " + kBreakAfterContinuation},
      {"[S]\nPath=one\\\ntwo\\\n# comment\n", std::nullopt,
       "Invalid line 4 in ini file '{path}': " + kBreakAfterContinuation},
      {"Path=one\\\n; comment\n", std::nullopt,
       "Invalid line 2 in ini file '{path}': " + kBreakAfterContinuation},
  };
  // The expected text gets the real path in place of {path}; a case with an empty message expects
  // the parse to succeed.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.content);
    EXPECT_EQ(FormatMessage(test.content, test.settings),
              Replace(test.message, "{path}", PathText()));
  }
}

// With a custom marker the message quotes that marker instead of the backslash, and the blank
// before "&&" still lets the line count as continued.
TEST_F(IniFileTest, ABreakAfterAContinuedValueNamesTheMarkerInUse) {
  IniConfig settings;
  settings.ContinuationMarker = "&&";
  EXPECT_EQ(FormatMessage("a=b &&\n\n", settings),
            "Invalid line 2 in ini file '" + PathText() +
                "': Cannot have empty line or comment after multiline value (previous line ended "
                "with '&&' which means value should continue to this line).");
}

TEST_F(IniFileTest, ReadsValues) {
  struct Case {
    std::string content;
    std::string section;
    std::string key;
    std::optional<std::string> value;
  };
  // Section and key are looked up by exact name; the empty section name selects the keys before
  // the first header.
  const Case cases[] = {
      // Inline comments are cut, at "#" and at ";".
      {"[P]\nPath=Profiles/abc.default # note\n", "P", "Path", "Profiles/abc.default"},
      {"[P]\nName=first;second\n", "P", "Name", "first"},
      {"[P]\nName=a;b#c\n", "P", "Name", "a"},
      {"[P] # a header comment\nName=x\n", "P", "Name", "x"},
      // Blank and comment lines are skipped.
      {"# top\n\n; more\n[P]\n   # indented\nName=x\n", "P", "Name", "x"},
      // White space around keys and values, Unicode blanks too.
      {"[P]\n  Name  =   spaced out  \n", "P", "Name", "spaced out"},
      {"[P]\nName=\xC2\xA0value\xE3\x80\x80\n", "P", "Name", "value"},
      // Only the first separator splits.
      {"[P]\nExpr=a=b=c\n", "P", "Expr", "a=b=c"},
      {"[P]\nEmpty=\n", "P", "Empty", ""},
      // A later line overwrites the value.
      {"[P]\nName=one\nName=two\n", "P", "Name", "two"},
      // Continuation lines, joined by a line feed; blanks before the marker go.
      {"[P]\nPath=one \\\n  two  \\\n three\nNext=x\n", "P", "Path", "one\ntwo\nthree"},
      {"[P]\nPath=one \\\n  two  \\\n three\nNext=x\n", "P", "Next", "x"},
      // Continuation lines are neither cut at comments nor read as headers.
      {"[P]\nPath=a\\\nb # not cut ; either\n", "P", "Path", "a\nb # not cut ; either"},
      {"[P]\nPath=a\\\n[Q]\n", "P", "Path", "a\n[Q]"},
      // A continued value at the end of the file keeps what it has.
      {"[P]\nPath=a\\", "P", "Path", "a"},
      {"[P]\nPath=a\\\nb\\", "P", "Path", "a\nb"},
      // Headers: brackets are stripped however many there are.
      {"[[Profile0]]\nName=x\n", "Profile0", "Name", "x"},
      // A repeated header continues its section.
      {"[P]\nA=1\n[Q]\nB=2\n[P]\nC=3\n", "P", "C", "3"},
      {"[P]\nA=1\n[Q]\nB=2\n[P]\nC=3\n", "P", "A", "1"},
      // Line ends: CR LF, a lone CR, a byte-order mark.
      {"[P]\r\nName=crlf\r\nPath=p\r\n", "P", "Name", "crlf"},
      {"[P]\rName=cr\rPath=p\r", "P", "Name", "cr"},
      {"\xEF\xBB\xBF[P]\r\nName=bom\r\n", "P", "Name", "bom"},
      {"\xEF\xBB\xBFName=global\n", "", "Name", "global"},
      // Bytes that are not UTF-8 read as U+FFFD.
      {"[P]\nName=a\xFF\n", "P", "Name", "a\xEF\xBF\xBD"},
      // Names are case-sensitive.
      {"[P]\nName=x\n", "p", "Name", std::nullopt},
      {"[P]\nName=x\n", "P", "name", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.content);
    const IniFile ini = Read(test.content);
    EXPECT_EQ(ini.GetValue(test.section, test.key), test.value);
  }
}

// The CR LF copy also starts with a byte-order mark and has every LF turned into CR LF; both files
// must give the same sections with the same items in the same order.
TEST_F(IniFileTest, CrLfFileReadsLikeLfFile) {
  const std::string lf =
      "; comment\n[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
      "Path=Profiles/abc.default\n";
  const IniFile unix_ini = Read(lf);
  const IniFile crlf_ini = Read("\xEF\xBB\xBF" + Replace(lf, "\n", "\r\n"));
  // Two named sections only: the leading comment adds no global keys, and Sections() holds the
  // named sections apart from Global().
  ASSERT_EQ(crlf_ini.Sections().size(), 2u);
  for (const auto& [name, keys] : unix_ini.Sections().Items()) {
    const IniSection* other = crlf_ini.Sections().Find(name);
    ASSERT_NE(other, nullptr) << name;
    EXPECT_EQ(other->Items(), keys.Items()) << name;
  }
}

TEST_F(IniFileTest, KeepsOrderOfFirstAppearance) {
  // Keys before any header go to Global(). B leads because its header comes first, and A is listed
  // though it holds no keys. The repeated z keeps its first place but takes the later value 3, and
  // the second [B] header appends m to the same section.
  const IniFile ini = Read("g2=x\ng1=y\n[B]\nz=1\na=2\nz=3\n[A]\n[B]\nm=4\n");
  std::vector<std::string> sections;
  for (const auto& [name, keys] : ini.Sections().Items()) sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"B", "A"}));
  const IniSection* b = ini.Sections().Find("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Items(), (std::vector<IniSection::Item>{{"z", "3"}, {"a", "2"}, {"m", "4"}}));
  EXPECT_EQ(ini.Global().Items(), (std::vector<IniSection::Item>{{"g2", "x"}, {"g1", "y"}}));
  EXPECT_TRUE(ini.Sections().Find("A")->empty());
}

TEST_F(IniFileTest, GetValueFallsBackToGlobalAndDefault) {
  const IniFile ini = Read("Version=2\n[Profile0]\nName=default\n");
  // std::nullopt and the empty name both select the global keys. A named section never falls back
  // to them, so Version in Profile0 is absent unless a default is passed.
  EXPECT_EQ(ini.GetValue(std::nullopt, "Version"), "2");
  EXPECT_EQ(ini.GetValue("", "Version"), "2");
  EXPECT_EQ(ini.GetValue("Profile0", "Version"), std::nullopt);
  EXPECT_EQ(ini.GetValue("Profile0", "Version", "fallback"), "fallback");
  EXPECT_EQ(ini.GetValue("Missing", "Name", "fallback"), "fallback");
  EXPECT_EQ(ini.GetValue("Missing", "Name"), std::nullopt);
  EXPECT_EQ(ini.GetValue("Profile0", "Name", "fallback"), "default");
  EXPECT_EQ(ini.GetValue(std::nullopt, "Name"), std::nullopt);
}

TEST_F(IniFileTest, NamePatternDecidesWhichNamesPass) {
  // An empty pattern and a missing pattern are expected to behave the same way, which is why both
  // are checked against passes_unchecked.
  IniConfig unchecked;
  unchecked.NamePattern = "";
  IniConfig missing;
  missing.NamePattern = std::nullopt;
  struct Case {
    std::string content;
    bool passes_default;
    bool passes_firefox;
    bool passes_unchecked;
  };
  // Key names are checked against the same pattern as section names, so bad-key fails the default
  // pattern just as Profile-1 does.
  const Case cases[] = {
      {"[Profile-1]\n", false, true, true}, {"[Profile_1.x]\n", true, true, true},
      {"[two words]\n", false, true, true},  // The Firefox pattern is anchored at the end only.
      {"[words -]\n", false, true, true},   {"[Profil\xC3\xA9]\n", false, false, true},
      {"[]\n", false, false, true},         {"bad-key=1\n", false, true, true},
      {"Name=1\n", true, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.content);
    EXPECT_EQ(FormatMessage(test.content).empty(), test.passes_default);
    EXPECT_EQ(FormatMessage(test.content, FirefoxProfile::IniSettings()).empty(),
              test.passes_firefox);
    EXPECT_EQ(FormatMessage(test.content, unchecked).empty(), test.passes_unchecked);
    EXPECT_EQ(FormatMessage(test.content, missing).empty(), test.passes_unchecked);
  }
}

TEST_F(IniFileTest, SettingsChangeTheReading) {
  // Each configuration changes one thing from the defaults, except no_sections, which also drops
  // the name pattern so that [a] can be a key.
  IniConfig no_marker;
  no_marker.ContinuationMarker = std::nullopt;
  IniConfig empty_marker;
  empty_marker.ContinuationMarker = "";
  IniConfig keep_comments;
  keep_comments.StripInlineComments = false;
  IniConfig joiner;
  joiner.LineJoiner = " | ";
  IniConfig only_hash;
  only_hash.CommentChars = {'#'};
  IniConfig no_sections;
  no_sections.Sections = false;
  no_sections.NamePattern = std::nullopt;
  struct Case {
    std::string name;
    IniConfig settings;
    std::string content;
    std::string section;
    std::string key;
    std::optional<std::string> value;
  };
  // Without a marker, or with an empty one, the trailing backslash stays in the value and the
  // blank line after it is no error. With inline comments kept, whole comment lines are still
  // skipped, and with only '#' as a comment sign, ';' is ordinary text.
  const Case cases[] = {
      {"no marker", no_marker, "a=b\\\n\nc=d\n", "", "a", "b\\"},
      {"empty marker", empty_marker, "a=b\\\n\nc=d\n", "", "a", "b\\"},
      {"comments kept", keep_comments, "a=b # c ; d\n", "", "a", "b # c ; d"},
      {"comment lines still skipped", keep_comments, "# a=b\nc=d\n", "", "a", std::nullopt},
      {"joiner", joiner, "a=one\\\ntwo\n", "", "a", "one | two"},
      {"only hash", only_hash, "a=b;c # d\n", "", "a", "b;c"},
      {"no sections", no_sections, "[a]=b\n", "", "[a]", "b"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const IniFile ini = Read(test.content, test.settings);
    EXPECT_EQ(ini.GetValue(test.section, test.key), test.value);
  }
}

TEST_F(IniFileTest, KeepsItsOwnCopyOfTheSettings) {
  IniConfig settings;
  settings.Separator = ':';
  // The file reports the settings it was given through Settings(); a file built without settings
  // reports the defaults.
  const IniFile with = Read("a:b\n", settings);
  EXPECT_EQ(with.Settings().Separator, ':');
  EXPECT_EQ(with.Path(), PathText());
  const IniFile without = Read("a=b\n");
  EXPECT_EQ(without.Settings().Separator, '=');
  EXPECT_EQ(without.Settings().NamePattern, IniConfig::Default().NamePattern);
}

// Default() returns one shared instance, as the last check compares addresses; these are the
// values the other tests rely on when they pass no settings.
TEST(IniConfigTest, DefaultsAreTheDocumentedOnes) {
  const IniConfig& config = IniConfig::Default();
  EXPECT_EQ(config.CommentChars, (std::set<char>{'#', ';'}));
  EXPECT_EQ(config.NamePattern, R"(^[a-zA-Z_\.0-9]+$)");
  EXPECT_EQ(config.Separator, '=');
  EXPECT_TRUE(config.StripInlineComments);
  EXPECT_TRUE(config.Sections);
  EXPECT_EQ(config.ContinuationMarker, "\\");
  EXPECT_EQ(config.LineJoiner, "\n");
  EXPECT_EQ(config.TrueValues, (std::set<std::string>{"1", "true", "yes", "on"}));
  EXPECT_EQ(config.FalseValues, (std::set<std::string>{"0", "false", "no", "off"}));
  EXPECT_TRUE(config.Parsers.empty());
  EXPECT_TRUE(config.Formatters.empty());
  EXPECT_TRUE(config.UseConverters);
  EXPECT_EQ(&IniConfig::Default(), &config);
}

TEST_F(IniFileTest, RefusesFilesOverTheSizeLimit) {
  const std::string path = folder_.PathOf("huge.ini");
  {
    std::ofstream stream(path, std::ios::binary);
    stream << "a=b\n";
  }
  // resize_file pads the four-byte file with zero bytes to one byte over the limit, so only its
  // size can cause the FileReadError; shrinking it back to four bytes makes a=b readable again.
  std::filesystem::resize_file(path, IniFile::kMaxFileBytes + 1);
  EXPECT_THROW(IniFile{path}, FileReadError);
  std::filesystem::resize_file(path, 4);
  EXPECT_EQ(IniFile(path).GetValue(std::nullopt, "a"), "b");
}

TEST_F(IniFileTest, RefusesPipesInsteadOfWaitingOnThem) {
  const std::string path = folder_.PathOf("fifo.ini");
  // A FIFO with no writer would block a plain open for reading; IniFile is expected to fail with
  // FileReadError rather than wait.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(IniFile{path}, FileReadError);
}

TEST(SplitLinesTest, SplitsAtEveryKindOfLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line ends at LF, at CR LF or at a lone CR, and a final line end adds no empty line.
  // "a\r\r\nb" is a lone CR followed by CR LF, which gives a, an empty line and b; the empty text
  // gives no lines.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\r\n", {"a", ""}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(SplitLines(test.text), test.lines);
  }
}

}  // namespace
}  // namespace quenmarta
