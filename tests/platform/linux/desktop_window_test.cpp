/*
 * Checks DesktopWindowJson on one window: it is written with snake_case names in field order, read
 * back equal, read from JSON with other spellings, and rejected when a number is out of range. A
 * list reads back element for element, and ToString prints the field names with True/False. Absent
 * fields read as false, empty or zero, as the expected value of the second read shows.
 */
#include "platform/linux/desktop_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "infrastructure/json_shape.h"

namespace quenmarta {
namespace {

TEST(DesktopWindowJsonTest, UsesItsJsonNames) {
  DesktopWindow window;
  window.InCurrentWorkspace = true;
  window.WmClass = "firefox";
  window.WmClassInstance = "Navigator";
  window.Title = "Start Page";
  window.Pid = 4242;
  window.Id = 9007199254740993;  // Not exact as a double.
  window.FrameType = 0;
  window.WindowType = 1;
  window.HasFocus = true;
  const std::string json = DesktopWindowJson::Write(window);
  EXPECT_EQ(json, R"({"in_current_workspace":true,"wm_class":"firefox",)"
                  R"("wm_class_instance":"Navigator","title":"Start Page","pid":4242,)"
                  R"("id":9007199254740993,"frame_type":0,"window_type":1,"focus":true})");
  EXPECT_EQ(DesktopWindowJson::Read(json), window);
  // "Focus" and "ID" are accepted as focus and id, while "HasFocus" is not a JSON name and is
  // ignored, so HasFocus ends up true from "Focus" despite the later false.
  EXPECT_EQ(DesktopWindowJson::Read(R"({"Focus":true,"ID":-5,"HasFocus":false})"),
            (DesktopWindow{false, "", "", "", 0, -5, 0, 0, true}));
  // 4294967296 is one past the largest unsigned 32-bit value; pid rejects it with a JsonError
  // instead of truncating it.
  EXPECT_THROW(DesktopWindowJson::Read(R"({"pid":4294967296})"), JsonError);
  // The largest int64 reads exactly, and one more is an error rather than a wrapped negative id.
  EXPECT_EQ(DesktopWindowJson::Read(R"({"id":9223372036854775807})").Id,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(DesktopWindowJson::Read(R"({"id":9223372036854775808})"), JsonError);
  EXPECT_EQ(DesktopWindowJson::ReadList("[" + json + "," + json + "]"),
            (std::vector<DesktopWindow>{window, window}));
  EXPECT_EQ(window.ToString(),
            "DesktopWindow { InCurrentWorkspace = True, WmClass = firefox, WmClassInstance = "
            "Navigator, Title = Start Page, Pid = 4242, Id = 9007199254740993, FrameType = 0, "
            "WindowType = 1, HasFocus = True }");
}

}  // namespace
}  // namespace quenmarta
