/*
 * Tests how ChromeProfile turns a Local State JSON file into a list of profiles: each document is
 * written into a temporary folder, parsed, and reduced to pairs of folder name and shown name. The
 * cases pin down case-blind member matching, document order, fallbacks for missing names and which
 * profile is the default. They also check that malformed documents throw JsonError, while
 * folder-shaped, piped or oversized files throw FileReadError. Throwing on bad input, instead of
 * returning an empty list, lets a caller keep the profiles it already stored.
 */
#include "infrastructure/services/chrome_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "infrastructure/ini/text_file.h"
#include "infrastructure/json_shape.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

using testing::TempFolderTest;

class ChromeProfileTest : public TempFolderTest {
 protected:
  // Writes the text as Local State in the test's temporary folder and parses that path, so each
  // case goes through a real file read.
  std::vector<ProfilePtr> Parse(std::string_view content) {
    return ChromeProfile::ParseLocalState(folder_.Write("Local State", content));
  }
};

struct Expected {
  std::string name;
  std::string cosmetic_name;
  bool operator==(const Expected&) const = default;
};

// Reduces profiles to comparable pairs while checking that none is tied to a browser yet and that
// each id is a dash before the folder name, e.g. Default gives -Default.
std::vector<Expected> Summary(const std::vector<ProfilePtr>& profiles) {
  std::vector<Expected> summary;
  for (const auto& profile : profiles) {
    summary.push_back({profile->Name, profile->CosmeticName});
    EXPECT_EQ(profile->BrowserId, "");
    EXPECT_EQ(profile->Id, "-" + profile->Name);
  }
  return summary;
}

void PrintTo(const Expected& value, std::ostream* out) {
  *out << "{" << value.name << ", " << value.cosmetic_name << "}";
}

// Shaped like a real file: most members are noise the reader skips, and Profile 1 has an empty
// name, which the reader replaces with its folder key.
constexpr std::string_view kTwoProfiles = R"({
  "browser": {"enabled_labs_experiments": [], "last_redirect_origin": ""},
  "profile": {
    "info_cache": {
      "Default": {"active_time": 1700000000.5, "avatar_icon": "chrome://theme/IDR_PROFILE_AVATAR_26",
                  "is_using_default_name": true, "name": "Person 1", "user_name": ""},
      "Profile 1": {"name": "", "managed_user_id": "", "hosted_domain": null}
    },
    "last_used": "Default",
    "profiles_order": ["Default", "Profile 1"]
  },
  "variations_seed": "b64data"
})";

TEST_F(ChromeProfileTest, ReadsTheProfileTable) {
  EXPECT_EQ(Summary(Parse(kTwoProfiles)),
            (std::vector<Expected>{{"Default", "Person 1"}, {"Profile 1", "Profile 1"}}));
}

TEST_F(ChromeProfileTest, GetProfilesReadsLocalStateInTheFolder) {
  folder_.Write("google-chrome/Local State", kTwoProfiles);
  // GetProfiles looks for Local State inside the given folder, while GetProfilesFromFile takes the
  // file's own path; both must find the same two profiles.
  EXPECT_EQ(ChromeProfile::GetProfiles(folder_.PathOf("google-chrome")).size(), 2u);
  EXPECT_EQ(ChromeProfile::GetProfilesFromFile(folder_.PathOf("google-chrome/Local State")).size(),
            2u);
}

TEST_F(ChromeProfileTest, ProfilesAreReadThisWay) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<Expected> profiles;
  };
  // Profiles keep the order of the info_cache document. A repeated key keeps its first place but
  // takes its last details. A repeated profile member, matched without case, replaces the earlier
  // one whole, so A vanishes in that case. An empty, null or absent name falls back to the key, as
  // P1 to P3 show.
  const Case cases[] = {
      {"member names in any case",
       R"({"PROFILE": {"Info_Cache": {"Default": {"NAME": "Work"}}}})",
       {{"Default", "Work"}}},
      {"lower case",
       R"({"profile": {"info_cache": {"Default": {"name": "Work"}}}})",
       {{"Default", "Work"}}},
      {"capitalised",
       R"({"Profile": {"INFO_CACHE": {"Default": {"Name": "Work"}}}})",
       {{"Default", "Work"}}},
      {"document order, not sorted",
       R"({"profile": {"info_cache": {"Profile 2": {"name": "B"}, "Default": {"name": "A"},
                                      "Profile 1": {"name": "C"}}}})",
       {{"Profile 2", "B"}, {"Default", "A"}, {"Profile 1", "C"}}},
      {"missing or null name falls back to the key",
       R"({"profile": {"info_cache": {"P1": {}, "P2": {"name": null}, "P3": {"other": 1}}}})",
       {{"P1", "P1"}, {"P2", "P2"}, {"P3", "P3"}}},
      {"folder names keep their case",
       R"({"profile": {"info_cache": {"default": {"name": "x"}, "Default": {"name": "y"}}}})",
       {{"default", "x"}, {"Default", "y"}}},
      {"a repeated folder keeps its place and its last details",
       R"({"profile": {"info_cache": {"A": {"name": "1"}, "B": {"name": "2"},
                                      "A": {"name": "3"}}}})",
       {{"A", "3"}, {"B", "2"}}},
      {"the last of a repeated member counts",
       R"({"profile": {"info_cache": {"A": {"name": "1"}}},
           "Profile": {"info_cache": {"B": {"name": "2", "Name": "3"}}}})",
       {{"B", "3"}}},
      {"unknown members of every kind are skipped",
       R"({"a": [1, [2, {"profile": 3}], null, true, 1.5e3, "x"], "b": {"info_cache": 5},
           "profile": {"x": {"y": [{}]}, "info_cache": {"D": {"name": "N", "gaia": {"id": [1]}}},
                       "z": false}, "c": -1})",
       {{"D", "N"}}},
      {"empty table", R"({"profile": {"info_cache": {}}})", {}},
      {"byte-order mark",
       "\xEF\xBB\xBF{\"profile\": {\"info_cache\": {\"D\": {\"name\": \"N\"}}}}",
       {{"D", "N"}}},
      {"bytes that are not UTF-8 become U+FFFD",
       "{\"profile\": {\"info_cache\": {\"D\": {\"name\": \"N\xFF\"}}}}",
       {{"D", "N\xEF\xBF\xBD"}}},
      {"escapes",
       R"({"profile": {"info_cache": {"D\u00e9": {"n\u0061me": "\"Q\" \u2603"}}}})",
       {{"D\xC3\xA9", "\"Q\" \xE2\x98\x83"}}},
  };
  for (const Case& test : cases) {
    // Puts the failing case's name in the output, since all cases share one test.
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Summary(Parse(test.json)), test.profiles);
  }
}

TEST_F(ChromeProfileTest, BadInputThrowsSoThatStoredProfilesStay) {
  // The outer object is one level, so 64 brackets nest the innermost array 65 deep, while the 63
  // of deep_enough reach exactly 64; depth counts even inside a member the reader skips.
  std::string deep = R"({"profile": {"info_cache": {"D": {"name": "N"}}}, "deep": )";
  for (int i = 0; i < 64; ++i) deep += "[";
  for (int i = 0; i < 64; ++i) deep += "]";
  deep += "}";
  std::string deep_enough = R"({"profile": {"info_cache": {"D": {"name": "N"}}}, "deep": )";
  for (int i = 0; i < 63; ++i) deep_enough += "[";
  for (int i = 0; i < 63; ++i) deep_enough += "]";
  deep_enough += "}";
  // Asserted first so that the 65-level case below can throw only because of its depth.
  ASSERT_EQ(Parse(deep_enough).size(), 1u);  // 64 levels are allowed, 65 are not.

  // Each document must throw JsonError. Empty or null text, trailing text, comments, single quotes
  // and trailing commas fall outside strict JSON. The profile and info_cache members must be
  // present objects, and a name must be text or null.
  const std::pair<std::string, std::string> cases[] = {
      {"empty file", ""},
      {"blank file", "  \n"},
      {"null document", "null"},
      {"null document in blanks", " \r\n null \n"},
      {"not JSON", "this is not json"},
      {"binary", std::string("\x00\x01\x02\xFF", 4)},
      {"truncated", std::string(kTwoProfiles.substr(0, kTwoProfiles.size() / 2))},
      {"truncated at the end", std::string(kTwoProfiles.substr(0, kTwoProfiles.size() - 1))},
      {"no profile member", R"({"browser": {}})"},
      {"empty object", "{}"},
      {"null profile", R"({"profile": null})"},
      {"no info_cache", R"({"profile": {"last_used": "Default"}})"},
      {"null info_cache", R"({"profile": {"info_cache": null}})"},
      {"a null entry empties the list",
       R"({"profile": {"info_cache": {"Default": {"name": "A"}, "Profile 1": null}}})"},
      {"profile is a number", R"({"profile": 5})"},
      {"profile is an array", R"({"profile": []})"},
      {"info_cache is an array", R"({"profile": {"info_cache": [{"name": "A"}]}})"},
      {"entry is text", R"({"profile": {"info_cache": {"Default": "A"}}})"},
      {"name is a number", R"({"profile": {"info_cache": {"Default": {"name": 1}}}})"},
      {"name is an object", R"({"profile": {"info_cache": {"Default": {"name": {}}}}})"},
      {"document is an array", R"([{"profile": {"info_cache": {}}}])"},
      {"document is text", R"("profile")"},
      {"document is a number", "42"},
      {"trailing comma", R"({"profile": {"info_cache": {"D": {"name": "N"},}}})"},
      {"comment", "// c\n{\"profile\": {\"info_cache\": {}}}"},
      {"text after the document", R"({"profile": {"info_cache": {}}} {})"},
      {"single quotes", R"({'profile': {'info_cache': {}}})"},
      {"nested 65 deep in a skipped member", deep},
  };
  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Parse(json), JsonError);
  }
}

TEST_F(ChromeProfileTest, AMissingFileGivesNoProfilesAndAFolderOrPipeThrows) {
  // A browser that was never started.
  EXPECT_TRUE(ChromeProfile::GetProfiles(folder_.PathOf("no-such-browser")).empty());
  // With no file, GetProfiles and GetProfilesFromFile give an empty list, yet ParseLocalState
  // treats the same missing file as a FileReadError.
  EXPECT_TRUE(ChromeProfile::GetProfilesFromFile(folder_.PathOf("Local State")).empty());
  EXPECT_THROW(ChromeProfile::ParseLocalState(folder_.PathOf("Local State")), FileReadError);
  // A folder where the file should be.
  std::filesystem::create_directories(folder_.path() / "browser" / "Local State");
  // A directory named Local State is not taken for a missing file, so it throws instead of giving
  // an empty list.
  EXPECT_THROW(ChromeProfile::GetProfiles(folder_.PathOf("browser")), FileReadError);
  EXPECT_THROW(ChromeProfile::ParseLocalState(folder_.PathOf("browser/Local State")),
               FileReadError);
  // A pipe is not read, so nothing waits for a writer.
  const std::string pipe = folder_.PathOf("Local State");
  // The FIFO takes the place of Local State at the folder root; reading it would block until a
  // writer came, so the throw shows the file's kind is checked before any read.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_THROW(ChromeProfile::GetProfiles(folder_.path().string()), FileReadError);
}

// The default is the last_used entry when it names a key in the table, whatever the member's case
// or position; otherwise it is the entry keyed Default, and otherwise there is none. Each case
// expects at most one marked profile.
TEST_F(ChromeProfileTest, TheDefaultIsTheProfileUsedLastElseDefault) {
  struct Case {
    std::string name;
    std::string json;
    std::string default_profile;  // "" for none
  };
  const Case cases[] = {
      {"the last used",
       R"({"profile": {"info_cache": {"Default": {}, "Profile 1": {}}, "last_used": "Profile 1"}})",
       "Profile 1"},
      {"written before the table, in any case",
       R"({"profile": {"LAST_USED": "Profile 2", "info_cache": {"Default": {}, "Profile 2": {}}}})",
       "Profile 2"},
      {"no last used", R"({"profile": {"info_cache": {"Profile 1": {}, "Default": {}}}})",
       "Default"},
      {"a last used that is not in the table",
       R"({"profile": {"info_cache": {"Default": {}, "Profile 1": {}}, "last_used": "Gone"}})",
       "Default"},
      {"a null last used",
       R"({"profile": {"info_cache": {"Default": {}, "Profile 1": {}}, "last_used": null}})",
       "Default"},
      {"neither", R"({"profile": {"info_cache": {"Profile 1": {}, "Profile 2": {}}}})", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> defaults;
    for (const ProfilePtr& profile : Parse(test.json)) {
      if (profile->IsDefault) defaults.push_back(profile->Name);
    }
    // An empty default_profile stands for a list with no marked profile at all.
    EXPECT_EQ(defaults, test.default_profile.empty() ? std::vector<std::string>{}
                                                     : std::vector{test.default_profile});
  }
  // A last_used that is a number, not text or null, throws JsonError instead of being ignored.
  EXPECT_THROW(Parse(R"({"profile": {"info_cache": {"Default": {}}, "last_used": 1}})"), JsonError);
}

// Writes a valid "Local State" document of about `size` bytes whose bulk is
// one long member that the reader must skip.
std::string WritePadded(const std::string& path, std::uintmax_t size) {
  // The padding member's string opens at the end of head and is closed by tail, so only the x
  // bytes between them vary; size must be at least head plus tail, because left is unsigned.
  const std::string head =
      R"({"profile": {"info_cache": {"Default": {"name": "Person 1"}}}, "padding": ")";
  const std::string tail = "\"}";
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << head;
  // Writes in 1 MiB pieces so a large file needs no string of its size; for 4 MiB, left is 4194304
  // minus head and tail, written as three full pieces and one short one.
  const std::string chunk(1u << 20, 'x');
  std::uintmax_t left = size - head.size() - tail.size();
  while (left > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::uintmax_t>(left, chunk.size()));
    stream.write(chunk.data(), static_cast<std::streamsize>(part));
    left -= part;
  }
  stream << tail;
  return path;
}

TEST_F(ChromeProfileTest, FileOverTheSizeLimitThrows) {
  // 100u << 20 is 104857600 bytes; the exact size is asserted so the throw comes from the size and
  // not from a short write.
  const std::string path = WritePadded(folder_.PathOf("Local State"), 100u << 20);
  ASSERT_EQ(std::filesystem::file_size(path), 100u << 20);
  EXPECT_THROW(ChromeProfile::GetProfilesFromFile(path), FileReadError);
  // Truncating or extending the file breaks its JSON, yet FileReadError and not JsonError is
  // expected, so the size is checked before the content is parsed.
  std::filesystem::resize_file(path, ChromeProfile::kMaxLocalStateBytes + 1);
  EXPECT_THROW(ChromeProfile::GetProfilesFromFile(path), FileReadError);
  std::filesystem::remove(path);
}

TEST_F(ChromeProfileTest, LargeFileUnderTheLimitIsRead) {
  // A 4 MiB document, almost all one skipped string, must still parse, so the limit lies above 4
  // MiB and long skipped strings are read through.
  const std::string path = WritePadded(folder_.PathOf("Local State"), 4u << 20);
  EXPECT_EQ(Summary(ChromeProfile::GetProfilesFromFile(path)),
            (std::vector<Expected>{{"Default", "Person 1"}}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quenmarta
