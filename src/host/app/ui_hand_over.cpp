#include "host/app/ui_hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/linux/program_paths.h"

namespace quenmarta {

std::string UiProgramPath(const std::string& executable) {
  return BesideExecutable(executable, kUiProgramName);
}

int ExecProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> text = {program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(text.size() + 1);
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // An ignored signal would stay ignored in the new program.
  std::signal(SIGPIPE, SIG_DFL);
  if (!program.empty()) ::execv(program.c_str(), argv.data());
  const int error = program.empty() ? ENOENT : errno;
  std::fprintf(stderr, "quenmarta: cannot start the settings window %s: %s\n",
               program.empty() ? "(the program's own path is unknown)" : program.c_str(),
               std::strerror(error));
  return 127;
}

}  // namespace quenmarta
