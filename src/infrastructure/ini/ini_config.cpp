/*
 * Supplies the shared default IniConfig, built on first use.
 */
#include "infrastructure/ini/ini_config.h"

namespace quenmarta {

const IniConfig& IniConfig::Default() {
  // Constructed once, thread-safely, and kept until the process exits.
  static const IniConfig instance;
  return instance;
}

}  // namespace quenmarta
