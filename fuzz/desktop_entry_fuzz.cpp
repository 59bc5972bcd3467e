// A desktop entry file: its group, its lists and the program its Exec line
// starts.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "infrastructure/xdg/desktop_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  fuzz::MemoryFile file(data, size);
  if (const auto entry = DesktopEntry::Read(file.Path())) {
    (void)entry->Program();
    (void)entry->GetList("MimeType");
  }
  return 0;
}
