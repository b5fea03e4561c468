// What the screen tests see of a program they started: its windows on the display and how it ended.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/tools/screen/started_program.h"

namespace testing_support {

// What the tests say about a wait status: "exit status N", "ended by <signal>", "still running".
std::string Describe(const std::optional<int>& status);

// The top-level windows of the display that are mapped and name pid as their process
// (_NET_WM_PID, which the toolkit sets on its windows and message boxes).
int MappedWindows(pid_t pid);
// Waits until the program has count windows mapped; false when it ended first or the time is up.
bool WaitForMappedWindows(Program& program, int count, std::chrono::seconds limit);

}  // namespace testing_support
