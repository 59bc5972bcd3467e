// Sets up logging the way the program does, from the environment, and
// writes a few entries; the logging tests run it as a child process.

#include "host/logging/logger_factory_setup.h"

int main() {
  quenmarta::LoggerFactory factory;
  quenmarta::LoggerFactorySetup::ConfigureLogging(factory);
  const auto logger = factory.Create("Probe");
  logger->debug("probe debug entry");
  logger->info("probe info entry");
  const auto platform = factory.Create("qt.qpa.xcb");
  platform->info("platform info entry");
  platform->warn("platform warning entry");
  return 0;
}
