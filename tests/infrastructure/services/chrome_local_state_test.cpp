/*
 * Checks that ChromeLocalStateJson writes Local State records with fixed member names and reads
 * them back, including optional parts that are null or absent. Reading is lenient about member
 * case and unknown members. It is strict about the kind of each value, and it turns a null or
 * missing profile into an empty record. A second test pins the text form that ToString gives.
 */
#include "infrastructure/services/chrome_local_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenmarta {
namespace {

TEST(ChromeLocalStateJsonTest, WritesAndReadsTheRecords) {
  // Covers the three forms an info_cache entry can take: details with a name, details whose name
  // is null, and a null entry. Each must come back unchanged after Write and then Read.
  const ChromeLocalState state{
      ChromeProfileData{ChromeInfoCache{
                            {"Default", ChromeProfileDetails{"Person 1"}},
                            {"Profile 1", ChromeProfileDetails{std::nullopt}},
                            {"Profile 2", std::nullopt},
                        },
                        std::nullopt}};
  const std::string json = ChromeLocalStateJson::Write(state);
  EXPECT_EQ(json, R"({"Profile":{"info_cache":{"Default":{"Name":"Person 1"},)"
                  R"("Profile 1":{"Name":null},"Profile 2":null},"last_used":null}})");
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeLocalState>(json), state);
  // Reading matches member names without regard to case, so INFO_CACHE and name fill the same
  // fields that Write spells info_cache and Name.
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeProfileData>(R"({"INFO_CACHE":{"a":{"name":"b"}}})"),
            (ChromeProfileData{ChromeInfoCache{{"a", ChromeProfileDetails{"b"}}}, std::nullopt}));
  const ChromeProfileData last_used{ChromeInfoCache{{"a", ChromeProfileDetails{"b"}}}, "a"};
  EXPECT_EQ(ChromeLocalStateJson::Write(last_used),
            R"({"info_cache":{"a":{"Name":"b"}},"last_used":"a"})");
  // Member order does not matter and the unknown member other is skipped.
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeProfileData>(
                R"({"Last_Used":"a","info_cache":{"a":{"name":"b"}},"other":"x"})"),
            last_used);
  EXPECT_THROW(ChromeLocalStateJson::Read<ChromeProfileData>(R"({"last_used":{}})"), JsonError);
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeInfoCache>(R"({"z":{},"a":null})"),
            (ChromeInfoCache{{"z", ChromeProfileDetails{}}, {"a", std::nullopt}}));
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeProfileDetails>(R"({"name":"n","extra":[1,2]})"),
            (ChromeProfileDetails{"n"}));
  EXPECT_EQ(ChromeLocalStateJson::ReadOptional<ChromeLocalState>("null"), std::nullopt);
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeLocalState>("{}"), ChromeLocalState{});
  EXPECT_EQ(ChromeLocalStateJson::Read<ChromeLocalState>(R"({"profile":null})"),
            ChromeLocalState{});
  // A member of the wrong kind, or text cut off before its closing brace, throws JsonError instead
  // of giving an empty record.
  EXPECT_THROW(ChromeLocalStateJson::Read<ChromeLocalState>(R"({"profile":[]})"), JsonError);
  EXPECT_THROW(ChromeLocalStateJson::Read<ChromeProfileDetails>(R"({"name":5})"), JsonError);
  EXPECT_THROW(ChromeLocalStateJson::Read<ChromeLocalState>(R"({"profile":{})"), JsonError);
}

TEST(ChromeLocalStateJsonTest, TextForms) {
  const ChromeLocalState state{ChromeProfileData{
      ChromeInfoCache{{"Default", ChromeProfileDetails{"Person 1"}}, {"P", std::nullopt}},
      std::nullopt}};
  // ToString prints an empty optional as nothing, so the null entry shows as [P, ] and LastUsed =
  // is followed by nothing.
  EXPECT_EQ(state.ToString(),
            "ChromeLocalState { Profile = ChromeProfileData { InfoCache = [[Default, "
            "ChromeProfileDetails { Name = Person 1 }], [P, ]], LastUsed =  } }");
  EXPECT_EQ(ChromeLocalState{}.ToString(), "ChromeLocalState { Profile =  }");
}

}  // namespace
}  // namespace quenmarta
