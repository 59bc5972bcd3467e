#include "application/string_extensions.h"

namespace quenmarta {

std::string StringExtensions::Escape(std::string_view text, char character) {
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char c : text) {
    if (c == character) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string StringExtensions::Quote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string StringExtensions::RemoveAll(std::string_view text,
                                        const std::vector<std::string>& tokens) {
  std::string result(text);
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    std::string kept;
    kept.reserve(result.size());
    std::size_t from = 0;
    for (std::size_t at = result.find(token); at != std::string::npos;
         at = result.find(token, from)) {
      kept.append(result, from, at - from);
      from = at + token.size();
    }
    kept.append(result, from);
    result = std::move(kept);
  }
  return result;
}

}  // namespace quenmarta
