// A desktop entry file: the program its Exec line starts.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "infrastructure/services/linux/linux_browser_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  fuzz::MemoryFile file(data, size);
  (void)LinuxBrowserService::DesktopEntryProgram(file.Path());
  return 0;
}
