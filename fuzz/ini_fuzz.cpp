// The INI reader on an arbitrary file, as profiles.ini is read.

#include <cstddef>
#include <cstdint>

#include "domain/errors.h"
#include "fuzz_input.h"
#include "infrastructure/ini/ini_file.h"
#include "infrastructure/ini/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  fuzz::MemoryFile file(data, size);
  try {
    const IniFile ini(file.Path());
    for (const auto& [name, section] : ini.Sections().Items()) {
      (void)ini.GetValue(name, "Name");
      (void)ini.GetValue(name, "Path", "none");
      for (const auto& [key, value] : section.Items()) (void)ini.GetValue(name, key);
    }
    (void)ini.GetValue(std::nullopt, "StartWithLastProfile");
  } catch (const FormatError&) {
  } catch (const FileReadError&) {
  }
  return 0;
}
