#pragma once

#include <string>

namespace quenmarta {

// A new version-7 (time-ordered) UUID from the current UTC time, in its
// 36-character hyphenated text form.
std::string NewUuidV7();

}  // namespace quenmarta
