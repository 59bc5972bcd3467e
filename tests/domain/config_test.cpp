#include "domain/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenmarta {
namespace {

using namespace std::chrono;
using std::numeric_limits;

DateTime DateTimeOf(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
                    std::int64_t ticks = 0) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + Ticks{ticks};
}

TEST(ConfigTest, ConstructionEqualityAndKey) {
  const Config empty;
  EXPECT_EQ(empty.Id, "");
  EXPECT_EQ(empty.Value, "");
  EXPECT_EQ(empty.Type, "");

  const Config row{"Theme", "Dark", "string"};
  const Config copy = row;
  EXPECT_EQ(copy, row);
  EXPECT_EQ(row.GetKey(), "Theme");
  // Every member counts, ordinally.
  EXPECT_NE(row, (Config{"theme", "Dark", "string"}));
  EXPECT_NE(row, (Config{"Theme", "dark", "string"}));
  EXPECT_NE(row, (Config{"Theme", "Dark", "String"}));
}

TEST(ConfigTest, TextForm) {
  EXPECT_EQ((Config{"AutoUpdate", "True", "bool"}.ToString()),
            "Config { Id = AutoUpdate, Value = True, Type = bool }");
  EXPECT_EQ(Config{}.ToString(), "Config { Id = , Value = , Type =  }");
}

struct FromCase {
  std::string name;
  Config made;
  Config expected;
};

class ConfigFromTest : public testing::TestWithParam<FromCase> {};

const char* const kNullText = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Values, ConfigFromTest,
    testing::Values(
        FromCase{"True", Config::From("k", true), {"k", "True", "bool"}},
        FromCase{"False", Config::From("k", false), {"k", "False", "bool"}},
        FromCase{"Int", Config::From("k", std::int32_t{42}), {"k", "42", "int"}},
        FromCase{"IntMin",
                 Config::From("k", numeric_limits<std::int32_t>::min()),
                 {"k", "-2147483648", "int"}},
        FromCase{"Long",
                 Config::From("k", numeric_limits<std::int64_t>::max()),
                 {"k", "9223372036854775807", "long"}},
        FromCase{"Float", Config::From("k", 1.5f), {"k", "1.5", "float"}},
        FromCase{"FloatShortest", Config::From("k", 0.1f), {"k", "0.1", "float"}},
        FromCase{"Double", Config::From("k", -0.25), {"k", "-0.25", "double"}},
        FromCase{"DoubleShortest", Config::From("k", 0.1), {"k", "0.1", "double"}},
        FromCase{"DoubleWhole", Config::From("k", 3.0), {"k", "3", "double"}},
        FromCase{"DoubleInfinity",
                 Config::From("k", numeric_limits<double>::infinity()),
                 {"k", "Infinity", "double"}},
        FromCase{"DoubleNaN",
                 Config::From("k", numeric_limits<double>::quiet_NaN()),
                 {"k", "NaN", "double"}},
        FromCase{"Decimal", Config::From("k", Decimal{"-12.50"}), {"k", "-12.50", "decimal"}},
        FromCase{"DateTime",
                 Config::From("k", DateTimeOf(2024, 3, 5, 7, 8, 9, 1234567)),
                 {"k", "2024-03-05 07:08:09", "datetime"}},
        FromCase{"String", Config::From("k", std::string("Dark")), {"k", "Dark", "string"}},
        FromCase{"CharPointer", Config::From("k", "Light"), {"k", "Light", "string"}},
        FromCase{"NullCharPointer", Config::From("k", kNullText), {"k", "", "string"}},
        FromCase{"NoValue", Config::From("k", std::nullopt), {"k", "", "string"}},
        FromCase{"EmptyOptionalInt",
                 Config::From("k", std::optional<std::int32_t>{}),
                 {"k", "", "string"}},
        FromCase{
            "OptionalInt", Config::From("k", std::optional<std::int32_t>{5}), {"k", "5", "int"}},
        FromCase{
            "OptionalBool", Config::From("k", std::optional<bool>{false}), {"k", "False", "bool"}}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(ConfigFromTest, WritesTheValueAndItsTag) { EXPECT_EQ(GetParam().made, GetParam().expected); }

TEST(ConfigTest, GetTypeNameOfOtherTypesIsString) {
  EXPECT_EQ(Config::GetTypeName(std::string("x")), "string");
  EXPECT_EQ(Config::GetTypeName("x"), "string");
  EXPECT_EQ(Config::GetTypeName(std::nullopt), "string");
  EXPECT_EQ(Config::GetTypeName(std::optional<double>{}), "string");
  EXPECT_EQ(Config::GetTypeName(std::optional<double>{1.0}), "double");
  EXPECT_EQ(Config::GetTypeName(std::vector<int>{1}), "string");
  EXPECT_EQ(Config::GetTypeName('c'), "string");
  EXPECT_EQ(Config::GetTypeName(std::int16_t{1}), "string");
  EXPECT_EQ(Config::GetTypeName(std::uint32_t{1}), "string");
  EXPECT_EQ(Config::GetTypeName(std::uint64_t{1}), "string");
  EXPECT_EQ(Config::GetTypeName(std::map<int, int>{}), "string");
}

struct ConvertCase {
  std::string name;
  std::string type;
  std::string value;
  Config::Converted expected;
};

class ConfigConvertTest : public testing::TestWithParam<ConvertCase> {};

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigConvertTest,
    testing::Values(
        ConvertCase{"Int", "int", "42", std::int32_t{42}},
        ConvertCase{"IntSpacesAndSign", "int", " -7 ", std::int32_t{-7}},
        ConvertCase{"IntPlus", "int", "\t+5\n", std::int32_t{5}},
        ConvertCase{"IntLeadingZeros", "int", "007", std::int32_t{7}},
        ConvertCase{"IntMax", "int", "2147483647", numeric_limits<std::int32_t>::max()},
        ConvertCase{"IntMin", "int", "-2147483648", numeric_limits<std::int32_t>::min()},
        ConvertCase{"IntMinusZero", "int", "-0", std::int32_t{0}},
        ConvertCase{"LongMax", "long", "9223372036854775807", numeric_limits<std::int64_t>::max()},
        ConvertCase{"LongMin", "long", "-9223372036854775808", numeric_limits<std::int64_t>::min()},
        ConvertCase{"BoolTrue", "bool", "True", true},
        ConvertCase{"BoolUpperCase", "bool", "TRUE", true},
        ConvertCase{"BoolSpaces", "bool", " false ", false},
        ConvertCase{"BoolMixedCase", "bool", "FaLsE", false},
        ConvertCase{"Float", "float", "1.5", 1.5f},
        ConvertCase{"FloatExponent", "float", "-1.5e3", -1500.0f},
        ConvertCase{"FloatGroups", "float", "1,000.5", 1000.5f},
        ConvertCase{"FloatLeadingPoint", "float", " .5 ", 0.5f},
        ConvertCase{"FloatTrailingPoint", "float", "5.", 5.0f},
        ConvertCase{"FloatUpperExponent", "float", "1E+20", 1e20f},
        ConvertCase{"FloatInfinity", "float", "-Infinity", -numeric_limits<float>::infinity()},
        ConvertCase{"Double", "double", "0.1", 0.1},
        ConvertCase{"DoubleSignedExponent", "double", "+2.5E-3", 2.5e-3},
        ConvertCase{"DoubleGroups", "double", "1,234,567.25", 1234567.25},
        ConvertCase{"DoubleInfinity", "double", "Infinity", numeric_limits<double>::infinity()},
        ConvertCase{"DoubleDenormal", "double", "5e-324", numeric_limits<double>::denorm_min()},
        ConvertCase{"Decimal", "decimal", "12.50", Decimal{"12.50"}},
        ConvertCase{"DecimalLeadingSign", "decimal", "-3", Decimal{"-3"}},
        ConvertCase{"DecimalTrailingSign", "decimal", "3-", Decimal{"-3"}},
        ConvertCase{"DecimalTrailingSignSpaced", "decimal", " 1,234.5 - ", Decimal{"-1234.5"}},
        ConvertCase{"DecimalPlus", "decimal", "+1,234.5", Decimal{"1234.5"}},
        ConvertCase{"DecimalLeadingPoint", "decimal", ".5", Decimal{"0.5"}},
        ConvertCase{"DecimalTrailingPoint", "decimal", "5.", Decimal{"5"}},
        ConvertCase{"DateTime", "datetime", "2024-03-05 07:08:09", DateTimeOf(2024, 3, 5, 7, 8, 9)},
        ConvertCase{"DateTimeIsoFraction", "datetime", " 2024-03-05T07:08:09.5 ",
                    DateTimeOf(2024, 3, 5, 7, 8, 9, 5'000'000)},
        ConvertCase{"DateOnly", "datetime", "2024-02-29", DateTimeOf(2024, 2, 29)},
        ConvertCase{"String", "string", " any text ", std::string(" any text ")},
        // Any other tag, compared exactly, gives the text.
        ConvertCase{"NoTag", "", "42", std::string("42")},
        ConvertCase{"UpperCaseTag", "Int", "42", std::string("42")},
        ConvertCase{"UnknownTag", "uint", "42", std::string("42")},
        ConvertCase{"TagWithSpace", "int ", "x", std::string("x")}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(ConfigConvertTest, ConvertsByTheTag) {
  const auto& param = GetParam();
  EXPECT_EQ(Config::Convert({"k", param.value, param.type}), param.expected);
}

TEST(ConfigTest, MapReadsTheTypeAskedFor) {
  EXPECT_EQ(Config::Map<bool>({"k", " TRUE ", "bool"}), true);
  EXPECT_EQ(Config::Map<std::int32_t>({"k", "-12", "int"}), -12);
  EXPECT_EQ(Config::Map<std::int64_t>({"k", "5000000000", "long"}), 5'000'000'000);
  EXPECT_EQ(Config::Map<float>({"k", "0.25", "float"}), 0.25f);
  EXPECT_EQ(Config::Map<double>({"k", "1e100", "double"}), 1e100);
  EXPECT_EQ(Config::Map<Decimal>({"k", "0.10", "decimal"}), Decimal{"0.10"});
  EXPECT_EQ(Config::Map<DateTime>({"k", "1999-12-31 23:59:59", "datetime"}),
            DateTimeOf(1999, 12, 31, 23, 59, 59));
  EXPECT_EQ(Config::Map<std::string>({"k", "Dark", "string"}), "Dark");
  EXPECT_EQ(Config::Map<std::string>({"k", "Dark", "theme"}), "Dark");
  EXPECT_TRUE(std::isnan(Config::Map<double>({"k", "NaN", "double"})));
  EXPECT_TRUE(std::isnan(Config::Map<float>({"k", "NaN", "float"})));
}

struct FailureCase {
  std::string name;
  std::string type;
  std::string value;
};

class ConfigFormatErrorTest : public testing::TestWithParam<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigFormatErrorTest,
    testing::Values(
        FailureCase{"IntEmpty", "int", ""}, FailureCase{"IntSpaces", "int", "  "},
        FailureCase{"IntWord", "int", "abc"}, FailureCase{"IntFraction", "int", "1.5"},
        FailureCase{"IntInnerSpace", "int", "1 2"}, FailureCase{"IntDoubleSign", "int", "--1"},
        FailureCase{"IntSignOnly", "int", "+"}, FailureCase{"IntSpaceAfterSign", "int", "- 1"},
        FailureCase{"IntHex", "int", "0x10"}, FailureCase{"IntExponent", "int", "1e3"},
        FailureCase{"IntGroups", "int", "1,000"}, FailureCase{"IntTrailingSign", "int", "1-"},
        FailureCase{"LongWord", "long", "12a"}, FailureCase{"BoolYes", "bool", "yes"},
        FailureCase{"BoolOne", "bool", "1"}, FailureCase{"BoolEmpty", "bool", ""},
        FailureCase{"BoolInnerSpace", "bool", "tr ue"}, FailureCase{"FloatEmpty", "float", ""},
        FailureCase{"FloatWord", "float", "abc"}, FailureCase{"FloatTwoPoints", "float", "1.2.3"},
        FailureCase{"FloatBareExponent", "float", "1e"},
        FailureCase{"FloatExponentOnly", "float", "e5"},
        FailureCase{"FloatGroupAfterPoint", "float", "1.2,5"},
        FailureCase{"FloatGroupsBareExponent", "float", "1,5e"},
        FailureCase{"FloatPointOnly", "float", "."},
        FailureCase{"DoubleTrailingText", "double", "1.5x"},
        FailureCase{"DoubleHex", "double", "0x1p3"},
        FailureCase{"DoubleLowerCaseInfinity", "double", "inf"},
        FailureCase{"DecimalExponent", "decimal", "1e5"},
        FailureCase{"DecimalEmpty", "decimal", ""}, FailureCase{"DecimalSignOnly", "decimal", "-"},
        FailureCase{"DecimalInnerSign", "decimal", "1-2"},
        FailureCase{"DecimalTwoSigns", "decimal", "-1-"},
        FailureCase{"DecimalDoubleSign", "decimal", "--1"},
        FailureCase{"DateImpossibleDay", "datetime", "2024-02-30 00:00:00"},
        FailureCase{"DateNotLeapYear", "datetime", "2023-02-29"},
        FailureCase{"DateMonth13", "datetime", "2024-13-01"},
        FailureCase{"DateShortYear", "datetime", "24-01-01"},
        FailureCase{"DateHour24", "datetime", "2024-01-01 24:00:00"},
        FailureCase{"DateNoSeconds", "datetime", "2024-01-01 12:00"},
        FailureCase{"DateLocaleForm", "datetime", "01/02/2024 10:00:00"},
        FailureCase{"DateZone", "datetime", "2024-01-01 12:00:00Z"},
        FailureCase{"DateEmptyFraction", "datetime", "2024-01-01 12:00:00."},
        FailureCase{"DateEmpty", "datetime", ""}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(ConfigFormatErrorTest, FailsWithFormatError) {
  const auto& param = GetParam();
  const Config row{"Key", param.value, param.type};
  try {
    Config::Convert(row);
    FAIL() << "no error for '" << param.value << "' as " << param.type;
  } catch (const FormatError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("'Key'"), std::string::npos) << what;
    EXPECT_NE(what.find("'" + param.value + "'"), std::string::npos) << what;
  }
}

class ConfigOverflowTest : public testing::TestWithParam<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, ConfigOverflowTest,
                         testing::Values(FailureCase{"IntAboveMax", "int", "2147483648"},
                                         FailureCase{"IntBelowMin", "int", "-2147483649"},
                                         FailureCase{"IntHuge", "int", "99999999999999999999999"},
                                         FailureCase{"LongAboveMax", "long", "9223372036854775808"},
                                         FailureCase{"LongBelowMin", "long",
                                                     "-9223372036854775809"},
                                         FailureCase{"FloatAboveMax", "float", "1e39"},
                                         FailureCase{"DoubleAboveMax", "double", "1e309"}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST_P(ConfigOverflowTest, FailsWithOverflow) {
  const auto& param = GetParam();
  EXPECT_THROW(Config::Convert({"k", param.value, param.type}), std::overflow_error);
}

TEST(ConfigTest, MapOfAnotherTypeIsAnInvalidCast) {
  EXPECT_THROW(Config::Map<bool>({"k", "True", "string"}), InvalidCastError);
  EXPECT_THROW(Config::Map<bool>({"k", "True", "Bool"}), InvalidCastError);
  EXPECT_THROW(Config::Map<std::int32_t>({"k", "5", "long"}), InvalidCastError);
  EXPECT_THROW(Config::Map<std::int64_t>({"k", "5", "int"}), InvalidCastError);
  EXPECT_THROW(Config::Map<double>({"k", "1.5", "float"}), InvalidCastError);
  EXPECT_THROW(Config::Map<std::string>({"k", "5", "int"}), InvalidCastError);
  EXPECT_THROW(Config::Map<DateTime>({"k", "2024-01-01", "string"}), InvalidCastError);
  // A text that does not read fails before the type is looked at.
  EXPECT_THROW(Config::Map<std::string>({"k", "yes", "bool"}), FormatError);
}

template <typename T>
class ConfigRoundTripTest : public testing::Test {};

template <typename T>
std::vector<T> RoundTripValues() {
  if constexpr (std::is_same_v<T, bool>) {
    return {true, false};
  } else if constexpr (std::is_integral_v<T>) {
    return {0, 1, -1, 42, numeric_limits<T>::min(), numeric_limits<T>::max()};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {static_cast<T>(0),
            static_cast<T>(-0.0),
            static_cast<T>(0.1),
            static_cast<T>(-1.5),
            static_cast<T>(1e5),
            static_cast<T>(123456789),
            numeric_limits<T>::min(),
            numeric_limits<T>::max(),
            numeric_limits<T>::lowest(),
            numeric_limits<T>::denorm_min(),
            numeric_limits<T>::epsilon(),
            numeric_limits<T>::infinity(),
            -numeric_limits<T>::infinity()};
  } else if constexpr (std::is_same_v<T, Decimal>) {
    return {Decimal{"0"}, Decimal{"-12.50"}, Decimal{"79228162514264337593543950335"}};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {"",        "Dark", " padded ", "True", "42", "caf\xc3\xa9", std::string("a\0b", 3),
            "\xff\xfe"};
  } else {
    return {DateTimeOf(2024, 3, 5, 7, 8, 9), kMinDateTime, DateTimeOf(9999, 12, 31, 23, 59, 59),
            DateTimeOf(1969, 12, 31, 23, 59, 59), DateTimeOf(2000, 2, 29, 12, 0, 0)};
  }
}

using RoundTripTypes =
    testing::Types<bool, std::int32_t, std::int64_t, float, double, Decimal, std::string, DateTime>;
TYPED_TEST_SUITE(ConfigRoundTripTest, RoundTripTypes);

TYPED_TEST(ConfigRoundTripTest, MapReadsWhatFromWrote) {
  for (const TypeParam& value : RoundTripValues<TypeParam>()) {
    const Config row = Config::From("k", value);
    const TypeParam read = Config::Map<TypeParam>(row);
    if constexpr (std::is_floating_point_v<TypeParam>) {
      EXPECT_EQ(std::signbit(read), std::signbit(value)) << row.ToString();
    }
    EXPECT_EQ(read, value) << row.ToString();
  }
}

TEST(ConfigTest, DateRoundTripKeepsWholeSeconds) {
  const std::vector<DateTime> times = {
      DateTimeOf(2024, 3, 5, 7, 8, 9, 9'999'999),
      DateTimeOf(2024, 12, 31, 23, 59, 59, 5'000'000),
      // Before 1970 the fraction is dropped towards the earlier second too.
      DateTimeOf(1969, 12, 31, 23, 59, 59, 1),
      time_point_cast<Ticks>(system_clock::now()),
  };
  for (DateTime time : times) {
    const Config row = Config::From("LastCheck", time);
    EXPECT_EQ(row.Type, "datetime");
    EXPECT_EQ(row.Value.size(), 19u) << row.Value;
    const DateTime read = Config::Map<DateTime>(row);
    EXPECT_EQ(read, floor<seconds>(time)) << row.Value;
    EXPECT_LE(time - read, Ticks{seconds{1}} - Ticks{1});
  }
}

// Numbers are written with "." whatever the program's locale says.
class CommaDecimalPoint : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(ConfigTest, TextIsTheSameInEveryLocale) {
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
  const Config decimal_row = Config::From("k", 1234.5);
  const Config int_row = Config::From("k", std::int32_t{1234567});
  const Config date_row = Config::From("k", DateTimeOf(2024, 3, 5, 7, 8, 9));
  const double read = Config::Map<double>({"k", "1,234.5", "double"});
  std::locale::global(previous);

  EXPECT_EQ(decimal_row.Value, "1234.5");
  EXPECT_EQ(int_row.Value, "1234567");
  EXPECT_EQ(date_row.Value, "2024-03-05 07:08:09");
  EXPECT_EQ(read, 1234.5);
}

}  // namespace
}  // namespace quenmarta
