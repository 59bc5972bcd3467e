#include "platform/linux/desktop_window.h"

#include "infrastructure/json_tree.h"

namespace quenmarta {

namespace {

using json::Is;
using json::Json;

Json ToJson(const DesktopWindow& window) {
  Json json = Json::object();
  json["in_current_workspace"] = window.InCurrentWorkspace;
  json["wm_class"] = window.WmClass;
  json["wm_class_instance"] = window.WmClassInstance;
  json["title"] = window.Title;
  json["pid"] = window.Pid;
  json["id"] = window.Id;
  json["frame_type"] = window.FrameType;
  json["window_type"] = window.WindowType;
  json["focus"] = window.HasFocus;
  return json;
}

DesktopWindow FromJson(const Json& json, const std::string& where) {
  DesktopWindow window;
  if (json.is_null()) return window;
  json::ForEachMember(json, where, "DesktopWindow",
                      [&](std::string_view name, const Json& value, const std::string& at) {
                        const auto int32 = [&] {
                          return json::ReadInteger<std::int32_t>(value, at, "32-bit integer");
                        };
                        if (Is(name, "in_current_workspace")) {
                          window.InCurrentWorkspace = json::ReadBool(value, at);
                        } else if (Is(name, "wm_class")) {
                          window.WmClass = json::ReadText(value, at);
                        } else if (Is(name, "wm_class_instance")) {
                          window.WmClassInstance = json::ReadText(value, at);
                        } else if (Is(name, "title")) {
                          window.Title = json::ReadText(value, at);
                        } else if (Is(name, "pid")) {
                          window.Pid = int32();
                        } else if (Is(name, "id")) {
                          window.Id = json::ReadInteger<std::int64_t>(value, at, "64-bit integer");
                        } else if (Is(name, "frame_type")) {
                          window.FrameType = int32();
                        } else if (Is(name, "window_type")) {
                          window.WindowType = int32();
                        } else if (Is(name, "focus")) {
                          window.HasFocus = json::ReadBool(value, at);
                        }
                      });
  return window;
}

}  // namespace

std::string DesktopWindowJson::Write(const DesktopWindow& window) {
  return json::Dump(ToJson(window));
}

DesktopWindow DesktopWindowJson::Read(std::string_view text) {
  return FromJson(json::ParseTree(text), "$");
}

std::vector<DesktopWindow> DesktopWindowJson::ReadList(std::string_view text) {
  return json::ReadArray<DesktopWindow>(json::ParseTree(text), "$", FromJson);
}

}  // namespace quenmarta
