#include "infrastructure/xdg/previous_default_browser.h"

#include <gtest/gtest.h>

#include <string>

#include "infrastructure/temp_folder.h"

namespace quenmarta::xdg_test {
namespace {

using testing::TempFolderTest;

TEST(PreviousDefaultBrowserTest, OnlyPlainDesktopFileIdsCount) {
  for (const std::string_view id : {"firefox-esr.desktop", "org.mozilla.firefox.desktop",
                                    "google-chrome.desktop", "Work Browser.desktop"}) {
    EXPECT_TRUE(IsDesktopFileId(id)) << id;
  }
  for (const std::string_view id :
       {"", ".desktop", "firefox", "../firefox.desktop", "/usr/share/applications/firefox.desktop",
        "fire\nfox.desktop", "firefox.desktop\r", ".hidden.desktop"}) {
    EXPECT_FALSE(IsDesktopFileId(id)) << id;
  }
}

class PreviousDefaultBrowserFileTest : public TempFolderTest {};

TEST_F(PreviousDefaultBrowserFileTest, WhatIsRememberedIsReadBackAndReplaced) {
  const std::string data = folder_.PathOf("data/Quenmarta");
  EXPECT_EQ(ReadPreviousDefaultBrowser(data), std::nullopt);
  ASSERT_TRUE(RememberPreviousDefaultBrowser(data, "chromium.desktop"));
  EXPECT_EQ(ReadPreviousDefaultBrowser(data), "chromium.desktop");
  ASSERT_TRUE(RememberPreviousDefaultBrowser(data, "firefox-esr.desktop"));
  EXPECT_EQ(ReadPreviousDefaultBrowser(data), "firefox-esr.desktop");
  EXPECT_FALSE(RememberPreviousDefaultBrowser(data, "../evil.desktop"));
  EXPECT_EQ(ReadPreviousDefaultBrowser(data), "firefox-esr.desktop");
}

TEST_F(PreviousDefaultBrowserFileTest, AFileThatHoldsNoIdReadsAsNone) {
  for (const std::string content : {"", "\n", "not an id\n", "/bin/sh\n"}) {
    folder_.Write(std::string(kPreviousDefaultBrowserFileName), content);
    EXPECT_EQ(ReadPreviousDefaultBrowser(folder_.path().string()), std::nullopt) << content;
  }
}

}  // namespace
}  // namespace quenmarta::xdg_test
