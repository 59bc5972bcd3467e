// Quenmarta's process entry. This build knows the routing core's model but
// does not route links yet: it reports its version and what it would clean.

#include <cstdio>
#include <string>
#include <string_view>

#include "application/env.h"

int main(int argc, char** argv) {
  using quenmarta::Env;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("Quenmarta %s\n", Env::Version().c_str());
    return 0;
  }
  std::fprintf(stderr,
               "Quenmarta %s: routing links is not part of this build yet.\n"
               "Data folder: %s\n",
               Env::Version().c_str(), Env::AppDataPath().c_str());
  return argc > 1 ? 1 : 0;
}
