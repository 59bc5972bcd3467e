/*
 * Unit tests for NotificationText, which cleans text for a notification under a byte limit, and
 * ShowLineBreaks, which renders line breaks for logs. They check that shell characters pass
 * through untouched, that every line-break form becomes "\n", that invalid UTF-8 becomes U+FFFD,
 * and that long text is cut on a character boundary with an ellipsis.
 */
#include "platform/linux/notification_text.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/utf8.h"

namespace quenmarta {
namespace {

TEST(NotificationTextTest, KeepsQuotesBackslashesAndShellCharactersAsTheyAre) {
  const std::string text = R"(He said "hi" \ 'there' $(rm -rf ~) `id` & <b>;|*)";
  EXPECT_EQ(NotificationText(text, kMaxNotificationBodyBytes), text);
}

TEST(NotificationTextTest, WritesEveryLineBreakAsLineFeed) {
  EXPECT_EQ(NotificationText("URL: a\rApp: b", 100), "URL: a\nApp: b");
  // "\r\n" counts as one break, while each lone "\r" counts as its own.
  EXPECT_EQ(NotificationText("a\r\nb\nc\r\r", 100), "a\nb\nc\n\n");
}

TEST(NotificationTextTest, ReplacesEachBadByteAndNulWithTheReplacementCharacter) {
  // A lone \xff, a lead byte \xc3 followed by 'b', a NUL, and a truncated \xe2\x82 at the end give
  // one U+FFFD each, with the last one giving two.
  const std::string bad = std::string("a\xff") + "b\xc3" + std::string(1, '\0') + "c\xe2\x82";
  const std::string text = NotificationText(bad, 100);
  EXPECT_EQ(text, "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
  EXPECT_TRUE(IsValidUtf8(text));
}

TEST(NotificationTextTest, RejectsOverlongFormsAndSurrogates) {
  // "/" written in two bytes, and U+D800 encoded as UTF-8.
  EXPECT_EQ(NotificationText("\xc0\xaf|\xed\xa0\x80", 100), "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD");
}

TEST(NotificationTextTest, KeepsValidMultiByteCharacters) {
  const std::string text = "Öffne 🦊 in Ünïcödé";
  EXPECT_EQ(NotificationText(text, 100), text);
}

TEST(NotificationTextTest, KeepsTextOfExactlyTheLimit) {
  const std::string text(kMaxNotificationBodyBytes, 'x');
  EXPECT_EQ(NotificationText(text, kMaxNotificationBodyBytes), text);
}

TEST(NotificationTextTest, KeepsTenKibibytes) {
  std::string text;
  while (text.size() < 10 * 1024) text += "0123456789abcdef\n";
  EXPECT_EQ(NotificationText(text, kMaxNotificationBodyBytes), text);
}

TEST(NotificationTextTest, CutsLongTextAtACharacterBoundaryWithAnEllipsis) {
  const std::string text = std::string(8, 'a') + "\u00e9\u00e9\u00e9";  // 8 + 6 bytes
  // 8 bytes plus one é makes 10, and adding the 3-byte ellipsis gives 13, which is over 12. The
  // cut therefore stops after the a's, at 11 bytes.
  const std::string cut = NotificationText(text, 12);
  EXPECT_EQ(cut, "aaaaaaaa\u2026");  // the first é would leave no room for "…"
  EXPECT_LE(cut.size(), 12u);
  EXPECT_TRUE(IsValidUtf8(cut));
  const std::string longer = NotificationText(std::string(100000, 'x'), kMaxNotificationBodyBytes);
  EXPECT_EQ(longer.size(), kMaxNotificationBodyBytes);
  EXPECT_TRUE(longer.ends_with("\u2026"));
}

TEST(NotificationTextTest, ShowLineBreaksWritesBackslashN) {
  // A lone "\r", "\r\n" and "\n" all become backslash-n.
  EXPECT_EQ(ShowLineBreaks("URL: a\rApp: b"), "URL: a\\nApp: b");
  EXPECT_EQ(ShowLineBreaks("a\r\nb\nc"), "a\\nb\\nc");
  EXPECT_EQ(ShowLineBreaks("plain"), "plain");
}

}  // namespace
}  // namespace quenmarta
