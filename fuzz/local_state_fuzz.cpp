// A Chromium-family "Local State" document: the streaming reader that keeps
// the profile table.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "infrastructure/services/chrome_local_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    const auto state = ChromeLocalStateJson::ReadOptional<ChromeLocalState>(json);
    if (state) (void)ChromeLocalStateJson::Write(*state);
  } catch (const JsonError&) {
  }
  return 0;
}
