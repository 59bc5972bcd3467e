#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// The window's own program (kUiProgramName) beside `executable`; "" when
// `executable` is "". The route program links no UI toolkit: a start that
// asks for the window becomes this program instead.
std::string UiProgramPath(const std::string& executable);

// The glibc tunable the window's program starts with: malloc backs its heap
// with transparent huge pages where the system allows them on request
// (madvise).
inline constexpr std::string_view kWindowMallocTunable = "glibc.malloc.hugetlb=1";

// GLIBC_TUNABLES's value `tunables` ("" when unset) with
// kWindowMallocTunable added, unless it already names glibc.malloc.hugetlb.
std::string WithWindowTunable(std::string_view tunables);

// `tunables` without kWindowMallocTunable; the user's other tunables stay.
std::string WithoutWindowTunable(std::string_view tunables);

// Takes kWindowMallocTunable out of this process's GLIBC_TUNABLES again
// (unsets it when nothing else is left), so that the programs the window
// starts (browsers) get the user's own. glibc has read it by then. Call it
// first thing in main, before any thread starts.
void DropWindowTunable();

// Replaces the process with `program` run with `args` (the same
// environment with GLIBC_TUNABLES as WithWindowTunable makes it, the signal
// dispositions reset). Returns only when that failed: after one line on
// standard error, with the exit code 127.
int ExecProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace quenmarta
