// The program ended between the report's two steps: the create step has just put its copy of the
// template into savefile/ and the fill step is due at the next tick of the report timer. The
// demo, walked by real input to that moment, is ended there as a person or a desktop ends it:
// EXIT clicked, Alt+F4 and the window's close button through a window manager, SIGTERM, SIGHUP,
// SIGINT. Each time the report is finished before the program ends: the file read back by
// openpyxl holds the header and every record the simulator sent, stderr names its full path,
// nothing is handed to the desktop (no opener call) and no new window opens, and the exit status
// is 0. Where the fill cannot be done (the file became a folder, a desktop spreadsheet holds it),
// no unfinished file is left under the report's name and stderr says so.
//
// The moment: the report file appearing (inotify) while the timer waits for its next tick. A
// signal is sent while the demo is stopped (SIGSTOP) at that moment, after the file was found
// unfilled and the window's thread waiting in its main loop: when it goes on, the signal is
// there as that loop wakes, and once the end has begun no tick runs a step. Input through the
// display cannot be held back so: it is sent at once. A round in which the tick came first (the
// report filled and opened as on the road of a program that goes on, no end finished it; on a
// loaded machine the fill can follow the create step at once) proves nothing and is walked again.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_support.h"
#include "tests/support/xlsx_readback.h"
#include "tests/tools/screen/program_windows.h"
#include "tests/tools/screen/started_program.h"
#include "tools/sim/meter_sim.h"
// Last: the window system's names (None, True, Success) are macros.
#include "tests/tools/screen/x_display.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string kDemo = std::string(QEL_BINARY_DIR) + "/tools/qel-demo";
constexpr int kRecords = 60;  // about 1 s on the wire
constexpr auto kEndWithin = 30s;
// Rounds of an end in which the timer's tick may come first.
constexpr int kRounds = 4;

// What the report holds, as openpyxl reads it: the header's cells, then one line per record (its
// two rows: number, wavelengths, the two readings of column D, the date).
// A reading is shown with two decimals, as the records table shows it.
const char kReadReport[] = R"(ws = wb.worksheets[0]
print(*(ws[c].value for c in ('B3', 'B4', 'F3', 'F4', 'B5')), sep='|')
def shown(v): return '%.2f' % v if isinstance(v, (int, float)) else v
r = 11
while ws.cell(row=r, column=1).value is not None:
    v = lambda a, c: ws.cell(row=a, column=c).value
    print(v(r, 1), v(r, 2), v(r + 1, 2), shown(v(r, 4)), shown(v(r + 1, 4)), v(r, 9), sep='|')
    r += 2
)";

// The same, as the demo types the header and the simulator sends its records.
std::string ExpectedReport(const std::vector<meter_sim::SimRecord>& records)
{
    std::string text = "Demo Technician|OPM-3|Demo Fibre Networks|acceptance test, span A-B|OPM-3 SIM\n";
    int n = 0;
    for (const meter_sim::SimRecord& r : records) {
        char line[200];
        std::snprintf(line, sizeof line, "%d|1310nm|1550nm|%.2f|%.2f|20%s%d-%02d-%02d  %02d:%02d  \n", ++n,
                      static_cast<double>(r.values[0]), static_cast<double>(r.values[1]), r.year < 10 ? "0" : "",
                      r.year, r.month, r.day, r.hour, r.minute);
        text += line;
    }
    return text;
}

// How the demo is ended at the moment.
enum class End { ExitClicked, AltF4, CloseButton, Sigterm, Sighup, Sigint };
// What becomes of the report file before the end, while the demo is stopped.
enum class Spoil { Nothing, BecameAFolder, OpenInADesktopSpreadsheet };

int SignalOf(End end) { return end == End::Sigterm ? SIGTERM : end == End::Sighup ? SIGHUP : SIGINT; }
bool BySignal(End end) { return end == End::Sigterm || end == End::Sighup || end == End::Sigint; }
bool ByWindowManager(End end) { return end == End::AltF4 || end == End::CloseButton; }

// One walk of the demo to the moment and its end there.
struct Round {
    std::string report;  // the report file's full path, as the create step made it; "" if none came
    std::optional<int> status;
    std::string output;     // standard output and error together
    int mostWindows = 0;    // the most windows the demo had mapped at once from the end on
    bool finished = false;  // the end found the report unfilled and said what became of it
};

class ReportAtTheEnd : public ::testing::Test {
protected:
    void SetUp() override { QEL_REQUIRE_DISPLAY(); }

    // Walks the demo to the moment, spoils the file if asked and ends the demo there. On a
    // display of the test's own, the window manager starts once the road's clicks are done (it
    // would take the first of them while it places the new window) and takes the window over
    // before the report file comes.
    Round Walk(End end, Spoil spoil, const std::string& dir, OwnDisplay* display = nullptr)
    {
        Round round;
        const std::string work = dir + "/work";
        const std::string savefile = work + "/savefile";
        std::filesystem::create_directories(savefile);
        std::filesystem::create_directories(dir + "/lock");
        meter_sim::Options options;
        options.records = records;
        options.pace = true;
        meter_sim::MeterSimulator sim(options);

        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, savefile.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        std::vector<std::string> env = {"QEL_DEMO_TTY_CLASS=" + dir + "/no-sys", "QEL_DEMO_LOCK_DIR=" + dir + "/lock"};
        if (display != nullptr) env.push_back("DISPLAY=" + display->Name());
        Program demo(kDemo,
                     {"--port", sim.DevicePath(), "--workdir", work, "--records", std::to_string(kRecords),
                      "--auto-until", "click EXIT when the report is made"},
                     dir, env);

        XConnection x(display != nullptr ? display->Name() : "");
        EXPECT_TRUE(x.Ok());
        if (display != nullptr) {
            EXPECT_TRUE(demo.WaitForOutput("upload started")) << demo.Output();
            EXPECT_TRUE(display->StartWindowManager()) << display->Why();
            EXPECT_TRUE(WaitUntil([&] {
                const std::vector<Window> windows = x.WindowsOf(demo.Pid());
                return windows.size() == 1 && FrameTop(x, windows[0]) > 0;
            })) << "the window manager did not take the window";
            // It has not given the window the keyboard (a window that was there before it came
            // keeps what it had): a click on the title bar does, as a person's.
            const std::vector<Window> windows = x.WindowsOf(demo.Pid());
            if (windows.size() == 1) {
                int left = 0, top = 0, width = 0, height = 0;
                x.ScreenRect(windows[0], left, top, width, height);
                x.ClickAt(left + width / 2, top - FrameTop(x, windows[0]) / 2);
                EXPECT_TRUE(WaitUntil([&] { return ActiveWindow(x) == windows[0]; }))
                    << "the window manager did not give the window the keyboard";
            }
        }

        // The create step's file appears.
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (round.report.empty() && !demo.Ended() && std::chrono::steady_clock::now() < limit) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                const std::string name = event->len > 0 ? event->name : "";
                if (round.report.empty() && name.size() > 5 && name.compare(name.size() - 5, 5, ".xlsx") == 0 &&
                    name.front() != '.')
                    round.report = savefile + "/" + name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        if (round.report.empty()) {
            round.output = demo.Output();
            ADD_FAILURE() << "no report file came\n" << round.output;
            return round;
        }

        if (BySignal(end)) {
            // Stopped at the moment: the file holds only the template and the window's thread
            // waits in its main loop, so no step is under way. A stop that finds a step running
            // lets it go on and is made again; one that finds the report filled comes after the
            // tick (on a loaded machine the fill can follow the create step at once), and the
            // round proves nothing.
            bool between = false, filled = false;
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!between && !filled && !demo.Ended() && std::chrono::steady_clock::now() < until) {
                EXPECT_EQ(::kill(demo.Pid(), SIGSTOP), 0);
                EXPECT_TRUE(WaitUntil([&] { return Stopped(demo.Pid()); }));
                filled = RunOpenpyxl("print(wb.worksheets[0]['B3'].value)", round.report) != "None\n";
                between = !filled && WaitsInItsMainLoop(demo.Pid());
                if (!between && !filled) {
                    EXPECT_EQ(::kill(demo.Pid(), SIGCONT), 0);
                    std::this_thread::sleep_for(5ms);
                }
            }
            if (!between) {
                // The tick came first.
            } else if (spoil == Spoil::BecameAFolder) {
                std::filesystem::remove(round.report);
                std::filesystem::create_directory(round.report);
            } else if (spoil == Spoil::OpenInADesktopSpreadsheet) {
                const std::string name = round.report.substr(round.report.rfind('/') + 1);
                WriteFile(savefile + "/.~lock." + name + "#", "someone,host,/home/someone,12.12.2026 09:00,\n");
            }
            EXPECT_EQ(::kill(demo.Pid(), SignalOf(end)), 0);
            EXPECT_EQ(::kill(demo.Pid(), SIGCONT), 0);
        } else {
            const std::vector<Window> windows = x.WindowsOf(demo.Pid());
            EXPECT_EQ(windows.size(), 1u);
            if (!windows.empty()) Act(x, end, windows[0]);
        }
        // Until the demo has ended: the windows it maps.
        const auto deadline = std::chrono::steady_clock::now() + kEndWithin;
        while (!demo.Ended() && std::chrono::steady_clock::now() < deadline) {
            round.mostWindows = std::max(round.mostWindows, static_cast<int>(x.WindowsOf(demo.Pid()).size()));
            std::this_thread::sleep_for(5ms);
        }
        round.status = demo.WaitForEnd(0ms);
        round.output = demo.Output();
        round.finished = round.output.find("Report saved: ") != std::string::npos ||
                         round.output.find("Report not saved: ") != std::string::npos;
        return round;
    }

    // The input that ends the demo, on its main window.
    static void Act(const XConnection& x, End end, Window window)
    {
        int left = 0, top = 0, width = 0, height = 0;
        x.ScreenRect(window, left, top, width, height);
        switch (end) {
        case End::ExitClicked:
            // EXIT's middle: the button lies at 304, 186 (69 x 23) of the window's 400 x 255
            // dialog units.
            x.ClickAt(left + width * (304 * 2 + 69) / 800, top + height * (186 * 2 + 23) / 510);
            break;
        case End::AltF4: x.PressKeys({XK_Alt_L, XK_F4}); break;
        case End::CloseButton: {
            // The last button of the window manager's title bar, above the window's right edge.
            const int title = FrameTop(x, window);
            x.ClickAt(left + width - title / 2, top - title / 2);
            break;
        }
        default: break;
        }
    }
    // The height of the window manager's frame above the window (its title bar).
    static int FrameTop(const XConnection& x, Window window)
    {
        const Atom extents = XInternAtom(x.Get(), "_NET_FRAME_EXTENTS", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        int top = 0;
        if (XGetWindowProperty(x.Get(), window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            items == 4)
            top = static_cast<int>(reinterpret_cast<unsigned long*>(data)[2]);
        if (data != nullptr) XFree(data);
        return top;
    }
    // The window that has the keyboard, as the window manager tells (_NET_ACTIVE_WINDOW).
    static Window ActiveWindow(const XConnection& x)
    {
        const Atom active = XInternAtom(x.Get(), "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = None;
        if (XGetWindowProperty(x.Get(), DefaultRootWindow(x.Get()), active, 0, 1, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success &&
            items == 1)
            window = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        if (data != nullptr) XFree(data);
        return window;
    }
    // Whether the process's main thread waits in its main loop: the console's main context polls
    // with ppoll (its termination signals are taken only there), where a step's own waits, for
    // the display's replies for one, use poll.
    static bool WaitsInItsMainLoop(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        return static_cast<bool>(in >> number) && number == SYS_ppoll;
    }
    static bool Stopped(pid_t pid)
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // What a finished report shows: the file whole, its path on stderr, nothing opened, no
    // other window, exit status 0.
    void ExpectFinished(const Round& round)
    {
        EXPECT_EQ(Describe(round.status), "exit status 0") << round.output;
        EXPECT_NE(round.output.find("Report saved: " + round.report + "\n"), std::string::npos) << round.output;
        EXPECT_EQ(round.output.find("[open]"), std::string::npos) << round.output;
        EXPECT_LE(round.mostWindows, 1) << round.output;
        EXPECT_EQ(ListFolder(round.report.substr(0, round.report.rfind('/'))),
                  std::vector<std::string>{round.report.substr(round.report.rfind('/') + 1)});
        EXPECT_EQ(RunOpenpyxl(kReadReport, round.report), ExpectedReport(records));
    }

    TempDir folder{"qel-report-end"};
    const std::vector<meter_sim::SimRecord> records = meter_sim::SampleRecords(kRecords);
};

void PrintTo(End end, std::ostream* out)
{
    static const char* const kNames[] = {"EXIT_clicked", "Alt_F4", "close_button", "SIGTERM", "SIGHUP", "SIGINT"};
    *out << kNames[static_cast<int>(end)];
}

class AnEndAtTheMoment : public ReportAtTheEnd, public ::testing::WithParamInterface<End> {};

TEST_P(AnEndAtTheMoment, FinishesTheReportWhole)
{
    const End end = GetParam();
    Round round;
    for (int n = 1; n <= kRounds; ++n) {
        SCOPED_TRACE("round " + std::to_string(n));
        const std::string dir = folder.File("round" + std::to_string(n));
        std::unique_ptr<OwnDisplay> display;
        if (ByWindowManager(end)) {
            display = std::make_unique<OwnDisplay>(dir + "/display");
            ASSERT_TRUE(display->Ok()) << display->Why();
        }
        round = Walk(end, Spoil::Nothing, dir, display.get());
        if (round.report.empty() || round.finished) break;
        // The tick came first: the road of a program that goes on, the report opened.
        EXPECT_NE(round.output.find("[open] " + round.report), std::string::npos) << round.output;
    }
    ASSERT_TRUE(round.finished) << "no round ended at the moment\n" << round.output;
    ExpectFinished(round);
    if (BySignal(end)) {
        EXPECT_NE(round.output.find("ended by signal " + std::to_string(SignalOf(end))), std::string::npos)
            << round.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AnEndAtTheMoment,
                         ::testing::Values(End::ExitClicked, End::AltF4, End::CloseButton, End::Sigterm, End::Sighup,
                                           End::Sigint),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The fill made impossible at the moment: the report file replaced by a folder, or held by a
// desktop spreadsheet (its lock file beside it). The end leaves no unfinished file under the
// report's name (a folder put there is not the program's and stays), says so on stderr, opens
// nothing and ends with exit status 0.
TEST_F(ReportAtTheEnd, AFillThatCannotBeDoneLeavesNoUnfinishedFile)
{
    const struct {
        Spoil spoil;
        const char* why;
    } cases[] = {
        {Spoil::BecameAFolder, "What is under its name now is not the file the program made; it was left as it is."},
        {Spoil::OpenInADesktopSpreadsheet, "Its unfinished file (a copy of the template) was removed."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Round round;
        for (int r = 1; r <= kRounds; ++r) {
            round = Walk(End::Sigterm, c.spoil, folder.File("case" + std::to_string(++n)));
            // Unless the tick came first (the fill made on the road of a program that goes on, no
            // end found it due): the report filled and opened, or its fill failed with a box.
            if (round.report.empty() || round.finished) break;
        }
        ASSERT_FALSE(round.report.empty());
        EXPECT_EQ(Describe(round.status), "exit status 0") << round.output;
        EXPECT_NE(round.output.find("Report not saved: the program ended before the " + std::to_string(kRecords) +
                                    " uploaded records were written into " + round.report),
                  std::string::npos)
            << round.output;
        EXPECT_NE(round.output.find(c.why), std::string::npos) << round.output;
        EXPECT_EQ(round.output.find("Report saved"), std::string::npos) << round.output;
        EXPECT_EQ(round.output.find("[open]"), std::string::npos) << round.output;
        EXPECT_LE(round.mostWindows, 1) << round.output;
        struct stat st {};
        const bool there = ::lstat(round.report.c_str(), &st) == 0;
        if (c.spoil == Spoil::BecameAFolder) {
            EXPECT_TRUE(there && S_ISDIR(st.st_mode));
        } else {
            EXPECT_FALSE(there) << "an unfinished file is left under the report's name";
        }
    }
}

}  // namespace
