// The native-messaging loop over an arbitrary byte stream: length prefixes,
// messages, the replies and the launch requests they publish.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "application/event_service.h"
#include "application/native_messaging.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  static const auto events = std::make_shared<EventService>();
  static const auto logger = fuzz::NullLogger("NativeMessageService");
  fuzz::MemoryFile input(data, size);
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  NativeMessageService service(events, logger, NativeHostIdentity::ForThisProcess(),
                               input.Release(), output);
  try {
    service.RunAsync().get();
  } catch (const std::length_error&) {
    // A length prefix outside the allowed range ends the conversation.
  }
  return 0;
}
