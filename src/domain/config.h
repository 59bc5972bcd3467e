#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "domain/date_time.h"
#include "domain/errors.h"

namespace quenmarta {

// An exact decimal number, kept as its invariant text ("-12.50").
struct Decimal {
  std::string Text;
  bool operator==(const Decimal&) const = default;
};

// One stored setting: its key, the text form of its value and the value's
// type tag. Numbers are written in the invariant form ("." as the decimal
// point, no group separators) and dates as "yyyy-MM-dd HH:mm:ss", so a stored
// setting reads back the same in every locale.
struct Config {
  std::string Id;
  std::string Value;
  std::string Type;

  bool operator==(const Config&) const = default;
  std::string ToString() const;
  const std::string& GetKey() const { return Id; }

  // Every value a row can convert to.
  using Converted =
      std::variant<bool, std::int32_t, std::int64_t, float, double, Decimal, DateTime, std::string>;

  // The type tag of a value: "bool", "int", "long", "float", "double",
  // "decimal", "datetime"; "string" for no value and any other type.
  template <typename T>
  static std::string GetTypeName(const T& value);

  template <typename T>
  static Config From(std::string id, const T& value) {
    return Config{std::move(id), TextOf(value), GetTypeName(value)};
  }

  // The row's value converted by its tag, taken as T. Throws FormatError (or
  // std::overflow_error) for a text that does not read under its tag and
  // InvalidCastError when the converted value is not a T.
  template <typename T>
  static T Map(const Config& config) {
    Converted converted = Convert(config);
    if (T* value = std::get_if<T>(&converted)) return std::move(*value);
    throw InvalidCastError("Setting '" + config.Id + "' of type '" + config.Type +
                           "' cannot be read as the requested type");
  }

  // The conversion of `Value` by `Type`; any other tag gives the text itself.
  static Converted Convert(const Config& config);

 private:
  static std::string TextOf(bool value) { return value ? "True" : "False"; }
  static std::string TextOf(std::int32_t value) { return std::to_string(value); }
  static std::string TextOf(std::int64_t value) { return std::to_string(value); }
  static std::string TextOf(float value);
  static std::string TextOf(double value);
  static std::string TextOf(const Decimal& value) { return value.Text; }
  static std::string TextOf(DateTime value) { return FormatDateTime(value); }
  static std::string TextOf(const std::string& value) { return value; }
  static std::string TextOf(const char* value) { return value ? value : ""; }
  static std::string TextOf(std::nullopt_t) { return ""; }
  template <typename T>
  static std::string TextOf(const std::optional<T>& value) {
    return value ? TextOf(*value) : std::string();
  }
};

template <typename T>
std::string Config::GetTypeName(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<V, std::int32_t>) {
    return "int";
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    return "long";
  } else if constexpr (std::is_same_v<V, float>) {
    return "float";
  } else if constexpr (std::is_same_v<V, double>) {
    return "double";
  } else if constexpr (std::is_same_v<V, Decimal>) {
    return "decimal";
  } else if constexpr (std::is_same_v<V, DateTime>) {
    return "datetime";
    // clang-format off
  } else if constexpr (requires { value.has_value(); *value; }) {
    // clang-format on
    return value.has_value() ? GetTypeName(*value) : "string";
  } else {
    return "string";
  }
}

}  // namespace quenmarta
