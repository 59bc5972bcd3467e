#pragma once

// What the infrastructure's JSON shapes are written and read with: the
// document tree, and readers of its values that fail with a JsonError naming
// the place ("$.Rules[2].Priority").

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/json_shape.h"

namespace quenmarta::json {

using Json = nlohmann::ordered_json;

// Compact text of `json`; text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes.
std::string Dump(const Json& json);

// The document tree of `text`, built like the library's own parser, except
// that a member given twice stays twice, in document order (so that the
// last of "type" and "Type" counts), and that containers nest at most
// kMaxJsonDepth deep. Comments and trailing commas are errors.
Json ParseTree(std::string_view text);

[[noreturn]] void Fail(const std::string& where, const std::string& problem);

// Whether the member name `member` is `name` in any ASCII letter case.
bool Is(std::string_view member, std::string_view name);

// Only true and false.
bool ReadBool(const Json& json, const std::string& where);

// Only JSON integers from `min` to `max`; `type` names them in errors.
std::int64_t ReadInteger(const Json& json, const std::string& where, std::int64_t min,
                         std::int64_t max, const std::string& type);

template <typename T>
T ReadInteger(const Json& json, const std::string& where, const std::string& type) {
  return static_cast<T>(
      ReadInteger(json, where, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type));
}

// Only strings; null reads as the empty text.
std::string ReadText(const Json& json, const std::string& where);

// Calls read(name, value, where) for every member of the object `json`;
// `record` names the object in errors.
template <typename Read>
void ForEachMember(const Json& json, const std::string& where, const std::string& record,
                   Read&& read) {
  if (!json.is_object()) Fail(where, "is not a " + record + " object");
  for (auto member = json.cbegin(); member != json.cend(); ++member) {
    read(std::string_view(member.key()), member.value(), where + "." + member.key());
  }
}

// The elements of the array `json`, each read with read(value, where); null
// reads as no elements.
template <typename T, typename ReadItem>
std::vector<T> ReadArray(const Json& json, const std::string& where, ReadItem&& read) {
  std::vector<T> items;
  if (json.is_null()) return items;
  if (!json.is_array()) Fail(where, "is not an array");
  items.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    items.push_back(read(json[i], where + "[" + std::to_string(i) + "]"));
  }
  return items;
}

}  // namespace quenmarta::json
