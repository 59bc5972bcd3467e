#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

struct Hash {
  // SHA-1 of the text's ASCII bytes as 40 lowercase hexadecimal digits. Every
  // character outside ASCII (and every byte that is not valid UTF-8) counts
  // as "?". Browser ids are made this way.
  static std::string ComputeSha1(std::string_view text);
};

}  // namespace quenmarta
