// What the tools' screen tests see and do on an X display from outside the programs they start:
// the programs' windows (by the process they name), real pointer and key input (XTest), and a
// display of a test's own, with a window manager on it when asked.
#pragma once
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/screen/started_program.h"
// Last: the window system's names (None, True, Success) are macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testing_support {

// A connection to a display (the test's, DISPLAY, when none is named), closed with it; windows
// that go away meanwhile are no error.
class XConnection {
public:
    explicit XConnection(const std::string& name = "") : m_display(XOpenDisplay(name.empty() ? nullptr : name.c_str()))
    {
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection()
    {
        if (m_display == nullptr) return;
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        XCloseDisplay(m_display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* Get() const { return m_display; }
    bool Ok() const { return m_display != nullptr; }

    // The process a window names (_NET_WM_PID, which the toolkit sets on its windows and
    // message boxes); 0 when it names none.
    pid_t PidOf(Window window) const
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            type == XA_CARDINAL && items == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr) XFree(data);
        return pid;
    }
    bool Viewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }
    // The mapped top-level windows of process pid: children of the root, and with a window
    // manager the windows inside its frames.
    std::vector<Window> WindowsOf(pid_t pid) const
    {
        std::vector<Window> found;
        Find(DefaultRootWindow(m_display), pid, 3, found);
        return found;
    }
    // A window's place and size on the screen (its client area, without a window manager's frame).
    void ScreenRect(Window window, int& x, int& y, int& width, int& height) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        Window child = None;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
    }
    // A click of the left mouse button at a point of the screen, as a hand gives it.
    void ClickAt(int x, int y) const
    {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XSync(m_display, False);
    }
    // Keys pressed one after another and released in the reverse order (Alt+F4: XK_Alt_L, XK_F4).
    void PressKeys(const std::vector<KeySym>& keys) const
    {
        for (KeySym k : keys) XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, k), True, 0);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *k), False, 0);
        XSync(m_display, False);
    }

private:
    // The viewable windows of pid among the descendants of parent, down to depth levels; below a
    // window of pid nothing more is looked for.
    void Find(Window parent, pid_t pid, int depth, std::vector<Window>& found) const
    {
        Window root = None, up = None;
        Window* list = nullptr;
        unsigned count = 0;
        if (depth == 0 || XQueryTree(m_display, parent, &root, &up, &list, &count) == 0 || list == nullptr) return;
        const std::vector<Window> children(list, list + count);
        XFree(list);
        for (Window w : children) {
            if (!Viewable(w)) continue;
            if (PidOf(w) == pid) {
                found.push_back(w);
            } else {
                Find(w, pid, depth - 1, found);
            }
        }
    }

    Display* m_display = nullptr;
    XErrorHandler m_previous = nullptr;
};

// A virtual display of the test's own (the X server picks a free number), on which the window
// manager openbox can be started, in its default configuration (Alt+F4 closes the focused
// window, the title bar ends in a close button). Programs started with Env() run on it. The
// servers are ended with the test.
class OwnDisplay {
public:
    explicit OwnDisplay(const std::string& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder + "/x");
        // -displayfd 1: the number the server took goes to its output.
        m_server = std::make_unique<Program>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
            folder + "/x", std::vector<std::string>{});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_name.empty() && !m_server->Ended() && std::chrono::steady_clock::now() < end) {
            std::istringstream out(m_server->Output());
            for (std::string line; std::getline(out, line);)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) m_name = ":" + line;
            if (m_name.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool Ok() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    // Starts the window manager; true once it owns the screen's window manager selection.
    bool StartWindowManager()
    {
        std::filesystem::create_directories(m_folder + "/wm");
        m_wm = std::make_unique<Program>(
            "/usr/bin/openbox", std::vector<std::string>{"--sm-disable"}, m_folder + "/wm",
            std::vector<std::string>{"DISPLAY=" + m_name, "XDG_CONFIG_HOME=" + m_folder + "/wm"});
        XConnection x(m_name);
        if (!x.Ok()) return false;
        const Atom selection = XInternAtom(x.Get(), "WM_S0", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_wm->Ended() && std::chrono::steady_clock::now() < end) {
            if (XGetSelectionOwner(x.Get(), selection) != None) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Why() const
    {
        return "display " + m_name + ": " + (m_server ? m_server->Output() : "") + (m_wm ? m_wm->Output() : "");
    }

private:
    std::string m_folder;
    std::unique_ptr<Program> m_server;
    std::unique_ptr<Program> m_wm;
    std::string m_name;
};

}  // namespace testing_support
