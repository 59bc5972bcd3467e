// One native-messaging request as JSON text, and the reply written for the
// URL it carries.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "application/native_messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    const auto command = ApplicationJsonContext::ReadCommand(json);
    if (command) {
      (void)command->ToString();
      if (command->Url)
        (void)ApplicationJsonContext::Write(LaunchUrlCommandResponse{true, *command->Url});
    }
  } catch (const std::invalid_argument&) {
    // Not JSON, or nested too deep: the reader's refusal.
  }
  return 0;
}
