#include "domain/utf8.h"

namespace quenmarta {

bool IsValidUtf8(std::string_view text) {
  bool all_valid = true;
  ForEachCodePoint(text, [&](char32_t, bool valid) { all_valid = all_valid && valid; });
  return all_valid;
}

}  // namespace quenmarta
