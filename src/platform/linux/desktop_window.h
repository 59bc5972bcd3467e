#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/record_text.h"

namespace quenmarta {

// One window of a Linux desktop as the window list reports it.
struct DesktopWindow {
  // JSON "in_current_workspace".
  bool InCurrentWorkspace = false;
  // JSON "wm_class".
  std::string WmClass;
  // JSON "wm_class_instance".
  std::string WmClassInstance;
  // JSON "title".
  std::string Title;
  // JSON "pid".
  std::int32_t Pid = 0;
  // JSON "id".
  std::int64_t Id = 0;
  // JSON "frame_type".
  std::int32_t FrameType = 0;
  // JSON "window_type".
  std::int32_t WindowType = 0;
  // JSON "focus".
  bool HasFocus = false;

  bool operator==(const DesktopWindow&) const = default;

  std::string ToString() const {
    return RecordText("DesktopWindow")
        .Add("InCurrentWorkspace", InCurrentWorkspace)
        .Add("WmClass", WmClass)
        .Add("WmClassInstance", WmClassInstance)
        .Add("Title", Title)
        .Add("Pid", Pid)
        .Add("Id", Id)
        .Add("FrameType", FrameType)
        .Add("WindowType", WindowType)
        .Add("HasFocus", HasFocus)
        .Build();
  }
};

// The window list's JSON shape: the members under the names in the comments
// above, in that order, compact. Reading: member names match in any ASCII
// letter case; unknown members are skipped; for a member given twice the
// last one counts; an absent member keeps its default; null reads as the
// empty value for text and as no windows for a list, and fails for
// booleans and numbers. Numbers are read only from JSON integers in range,
// booleans only from true and false. Every failure is a JsonError.
struct DesktopWindowJson {
  static std::string Write(const DesktopWindow& window);
  static DesktopWindow Read(std::string_view json);
  static std::vector<DesktopWindow> ReadList(std::string_view json);
};

}  // namespace quenmarta
