// A Chromium-family "Local State" document: the streaming reader that keeps
// the profile table.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "infrastructure/data/json_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    const auto state = InfrastructureJsonContext::Read<std::optional<ChromeLocalState>>(json);
    if (state) (void)InfrastructureJsonContext::Write(*state);
  } catch (const JsonError&) {
  }
  return 0;
}
