#pragma once

#include <string>
#include <vector>

namespace quenmarta {

// The window's own program (kUiProgramName) beside `executable`; "" when
// `executable` is "". The route program links no UI toolkit: a start that
// asks for the window becomes this program instead.
std::string UiProgramPath(const std::string& executable);

// Replaces the process with `program` run with `args` (the same
// environment, the signal dispositions reset). Returns only when that
// failed: after one line on standard error, with the exit code 127.
int ExecProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace quenmarta
