#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace quenmarta {

// Builds the text form shared by every value record:
// "Name { Member = value, Other = value }", booleans as True/False and a
// missing value as nothing. A record without members reads "Name { }".
class RecordText {
 public:
  explicit RecordText(std::string_view type_name) : text_(type_name) { text_ += " {"; }

  RecordText& Add(std::string_view name, std::string_view value) {
    text_ += first_ ? " " : ", ";
    first_ = false;
    text_ += name;
    text_ += " = ";
    text_ += value;
    return *this;
  }
  RecordText& Add(std::string_view name, const char* value) {
    return Add(name, std::string_view(value));
  }
  RecordText& Add(std::string_view name, const std::string& value) {
    return Add(name, std::string_view(value));
  }
  RecordText& Add(std::string_view name, bool value) {
    return Add(name, std::string_view(value ? "True" : "False"));
  }
  // clang-format off
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  RecordText& Add(std::string_view name, T value) {
    // clang-format on
    return Add(name, std::string_view(std::to_string(value)));
  }
  RecordText& Add(std::string_view name, const std::optional<std::string>& value) {
    return Add(name, value ? std::string_view(*value) : std::string_view());
  }

  std::string Build() const { return text_ + " }"; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace quenmarta
