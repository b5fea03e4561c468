#include "tests/tools/screen/program_windows.h"

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

// Last: the window system's names (None, True, Success) are macros.
#include "tests/tools/screen/x_display.h"

namespace testing_support {

std::string Describe(const std::optional<int>& status)
{
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return std::string("ended by ") + strsignal(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

int MappedWindows(pid_t pid)
{
    XConnection x;
    return x.Ok() ? static_cast<int>(x.WindowsOf(pid).size()) : 0;
}

bool WaitForMappedWindows(Program& program, int count, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (MappedWindows(program.Pid()) < count) {
        if (program.Ended() || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testing_support
