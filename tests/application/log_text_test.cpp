#include "application/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmarta {
namespace {

struct EscapeCase {
  std::string value;
  std::string shown;
};

TEST(LogTextTest, EscapesEveryControlCharacterAndKeepsTheRest) {
  const std::vector<EscapeCase> cases = {
      {"https://a.example/?q=1&b=two words", "https://a.example/?q=1&b=two words"},
      {"", ""},
      // A forged entry: line breaks would start a new one.
      {"https://a.example/\n2024-01-01 00:00:00.000 +00:00 [ERR] forged\r\n",
       "https://a.example/\\n2024-01-01 00:00:00.000 +00:00 [ERR] forged\\r\\n"},
      {"a\tb", "a\\tb"},
      // Terminal escapes, NUL and the rest of C0, and DEL.
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // C1 controls as code points (CSI, NEL), and as lone bytes.
      {"a\xc2\x9b"
       "31mb\xc2\x85"
       "c",
       "a\\u009b31mb\\u0085c"},
      {"a\x9b"
       "b\xff",
       "a\\x9bb\\xff"},
      // The line and paragraph separators, which break lines for readers
      // that follow Unicode; their neighbours stay.
      {"https://a.example/\xe2\x80\xa8[ERR] forged\xe2\x80\xa9"
       "b\xe2\x80\xa7\xe2\x80\xaa",
       "https://a.example/\\u2028[ERR] forged\\u2029"
       "b\xe2\x80\xa7\xe2\x80\xaa"},
      // Other characters outside ASCII stay, whatever their length.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
      // A backslash is not a control character.
      {"C:\\n", "C:\\n"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(LogText(c.value), c.shown) << c.value;
}

TEST(LogTextTest, CutsALongValueAtACharacterBoundaryAndSaysHowLongItWas) {
  const std::string exact(kLogValueLimit, 'a');
  EXPECT_EQ(LogText(exact), exact);

  const std::string longer = std::string(kLogValueLimit, 'a') + "tail";
  EXPECT_EQ(LogText(longer), std::string(kLogValueLimit, 'a') + "\xe2\x80\xa6 [cut, " +
                                 std::to_string(longer.size()) + " bytes in all]");

  // A three-byte character across the limit is left out whole.
  const std::string straddling = std::string(kLogValueLimit - 1, 'a') + "\xe2\x82\xac" + "b";
  EXPECT_EQ(LogText(straddling), std::string(kLogValueLimit - 1, 'a') + "\xe2\x80\xa6 [cut, " +
                                     std::to_string(straddling.size()) + " bytes in all]");

  // 60 MiB become a few KiB, however many control characters they hold.
  const std::string huge(60u << 20, '\n');
  const std::string shown = LogText(huge);
  EXPECT_LT(shown.size(), 4 * kLogValueLimit + 64);
  EXPECT_NE(shown.find("[cut, 62914560 bytes in all]"), std::string::npos);
}

}  // namespace
}  // namespace quenmarta
