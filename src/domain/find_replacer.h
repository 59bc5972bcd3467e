#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "domain/pattern_type.h"

namespace quenmarta {

struct FindReplacer {
  // Replaces every match of `pattern` (read as `kind`) in `input` by
  // `template_text`, in which "unescape($n)" is group n percent-decoded and
  // then "$n" is group n; a group the match lacks is "". Throws RegexError
  // for a pattern the engine rejects and std::overflow_error for a group
  // number beyond 32 bits.
  static std::string Replace(std::string_view input, std::string_view pattern,
                             const PatternType& kind, std::string_view template_text);

  // Percent-decodes a URI component: "%" and two hex digits become that
  // byte; decoded bytes that do not form valid UTF-8 keep their "%XX" form;
  // "+" stays "+".
  static std::string UnescapeDataString(std::string_view text);
};

}  // namespace quenmarta
