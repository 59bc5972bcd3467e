#pragma once

#include <cstdint>
#include <string>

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

}  // namespace quenmarta
