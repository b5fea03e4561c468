#include "tests/tools/screen/program_windows.h"

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

// Last: the window system's names (None, True, Success) are macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window gone meanwhile
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XWindowAttributes attributes{};
            const bool owned = XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                                  &format, &items, &after, &data) == Success &&
                               type == XA_CARDINAL && items == 1 &&
                               static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                               XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                               attributes.map_state == IsViewable;
            if (owned) ++found;
            if (data != nullptr) XFree(data);
        }
        if (children != nullptr) XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found;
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
