#include "host/app/ui_hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/program_paths.h"

extern char** environ;

namespace quenmarta {

namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";

// The colon-separated entries of a GLIBC_TUNABLES value.
std::vector<std::string_view> Entries(std::string_view tunables) {
  std::vector<std::string_view> entries;
  while (!tunables.empty()) {
    const std::size_t colon = tunables.find(':');
    const std::string_view entry = tunables.substr(0, colon);
    if (!entry.empty()) entries.push_back(entry);
    if (colon == std::string_view::npos) break;
    tunables.remove_prefix(colon + 1);
  }
  return entries;
}

std::string Join(const std::vector<std::string_view>& entries) {
  std::string joined;
  for (const std::string_view entry : entries) {
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

}  // namespace

std::string UiProgramPath(const std::string& executable) {
  return BesideExecutable(executable, kUiProgramName);
}

std::string WithWindowTunable(std::string_view tunables) {
  std::vector<std::string_view> entries = Entries(tunables);
  const std::string_view name = kWindowMallocTunable.substr(0, kWindowMallocTunable.find('=') + 1);
  for (const std::string_view entry : entries) {
    // The user's own choice stands.
    if (entry.starts_with(name)) return Join(entries);
  }
  entries.push_back(kWindowMallocTunable);
  return Join(entries);
}

std::string WithoutWindowTunable(std::string_view tunables) {
  std::vector<std::string_view> entries = Entries(tunables);
  std::erase(entries, kWindowMallocTunable);
  return Join(entries);
}

void DropWindowTunable() {
  const char* tunables = std::getenv(kTunablesVariable.data());
  if (tunables == nullptr) return;
  const std::string rest = WithoutWindowTunable(tunables);
  if (rest.empty()) {
    ::unsetenv(kTunablesVariable.data());
  } else {
    ::setenv(kTunablesVariable.data(), rest.c_str(), 1);
  }
}

int ExecProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> text = {program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(text.size() + 1);
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The window's start-up is mostly first touches of fresh memory: about
  // 2,700 pages of heap before its first frame, and on virtual machines
  // each such page fault costs tens of microseconds. With the heap on huge
  // pages (2 MiB per fault) the first frame came 7-16% sooner on the
  // development machine (interleaved runs), for at most 1 MiB more resident
  // memory. glibc reads its tunables only when a
  // program starts, hence here; the window's program drops the tunable
  // again (DropWindowTunable), so browsers it starts do not inherit it.
  const std::string prefix = std::string(kTunablesVariable) + "=";
  std::vector<std::string> environment;
  std::string tunables;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    if (entry.starts_with(prefix)) {
      tunables = entry.substr(prefix.size());
    } else {
      environment.emplace_back(entry);
    }
  }
  environment.push_back(prefix + WithWindowTunable(tunables));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // An ignored signal would stay ignored in the new program.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  if (!program.empty()) ::execve(program.c_str(), argv.data(), envp.data());
  const int error = program.empty() ? ENOENT : errno;
  std::fprintf(stderr, "quenmarta: cannot start the settings window %s: %s\n",
               program.empty() ? "(the program's own path is unknown)" : program.c_str(),
               std::strerror(error));
  return 127;
}

}  // namespace quenmarta
