#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

struct StringExtensions {
  // `text` with a backslash before every `character`.
  static std::string Escape(std::string_view text, char character);
  // `text` between double quotes.
  static std::string Quote(std::string_view text);
  // `text` without any occurrence of the tokens, removed one token after the
  // other in list order.
  static std::string RemoveAll(std::string_view text, const std::vector<std::string>& tokens);
};

}  // namespace quenmarta
