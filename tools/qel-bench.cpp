// Benchmark of the console's main road, printed as figures (run under a display, e.g. xvfb-run).
// Every figure is the median and the minimum of several runs, beside a baseline measured in the
// same run. The parts:
//  receive: 127-record uploads from the meter simulator, unpaced, as fast as the console reads
//     them, pumped by the dispatcher and through the window's own event loop (each upload starts
//     from the reply that ended the one before: no timer competes with the work); beside the line
//     rate of 115200 baud and a bare condition-variable ping-pong (one synchronous hand-over
//     between two threads);
//  cpu: CPU per received byte: a stream of record frames that another process writes into a
//     pseudo-terminal, at 38400 and 115200 baud (the bytes of each millisecond written together,
//     as a USB serial adapter hands them over) and unpaced, read by the console through its event
//     loop, by the serial link alone (the same port and event loop, an owner that only counts the
//     bytes) and by a bare reader of the same stream (a loop on the main thread: poll, read of up
//     to 4096 bytes, nothing done with them, as cat does); CPU of the whole process (getrusage)
//     and its context switches; beside a quiet shown window and empty hand-overs to it (one each
//     gather time of the serial link);
//  paced: a 127-record upload paced at 38400 baud against the wire time;
//  report: the report's create and fill steps for 10, 127, 1000 and 5000 records, and the size of
//     the filled report, beside openpyxl doing the same work with the same cells on the same
//     template (tools/openpyxl-report.py; its figures are the time inside python, without the
//     interpreter's start);
//  road: the whole road: a paced upload, then the report on the 1 s timer;
//  startup: from just before exec to the main window mapped on the display, for the console in a
//     working folder, beside a bare wx frame of the same size and a plain wx dialog holding the
//     same controls (the baselines of tools/qel-bench-window.cpp), in turns.
// Arguments name the parts to run; none runs them all.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/odcombo.h>
#include <wx/timer.h>

#include "console/QELApp.h"
#include "console/QELDlg.h"
#include "core/message_box.h"
#include "core/opener.h"
#include "core/serial_ports.h"
#include "core/ui_dispatcher.h"
#include "resources/resource_ids.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/recording_opener.h"
#include "tools/sim/meter_sim.h"

// Last: Xlib's macros (None, Success, Bool, ...) stay out of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double>(to - from).count();
}

struct Stats {
    double median = 0;
    double min = 0;
};

Stats Summarize(std::vector<double> values)
{
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front()};
}

// The CPU time that the main (UI) thread has run, from the scheduler's own account.
double MainThreadCpu()
{
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/schedstat");
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e9;
}

// CPU time of the whole process (user and system), of its main thread, and its context switches.
struct Usage {
    double cpu = 0;
    double mainThread = 0;
    long switches = 0;
};

Usage ProcessUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), MainThreadCpu(), usage.ru_nvcsw + usage.ru_nivcsw};
}

bool Pump(const std::function<bool()>& done, double timeoutSeconds)
{
    auto start = Clock::now();
    while (!done()) {
        if (Seconds(start) > timeoutSeconds) return false;
        core::Ui().WaitUntil(done, std::chrono::milliseconds(2));
        wxTheApp->Yield(true);
    }
    return true;
}

// Runs timed one after the other: the time of each, and how many of them succeeded.
struct TimedRuns {
    std::vector<double> times;
    int good = 0;
};

TimedRuns TimeRuns(int count, const std::function<bool()>& run)
{
    TimedRuns runs;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool ok = run();
        runs.times.push_back(Seconds(start));
        runs.good += ok ? 1 : 0;
    }
    return runs;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(in) && static_cast<bool>(out);
}

// Runs tasks one after another inside the dialog's modal loop. A task ends by calling Done (from
// any thread); the next one starts from a posted event, and the loop ends after the last. The
// first task starts from a one-shot timer, once the shown window has settled.
class ModalScript {
public:
    explicit ModalScript(wxDialog& dlg) : m_dlg(dlg) {}
    void Add(std::function<void()> task) { m_tasks.push_back(std::move(task)); }
    void Run()
    {
        wxTimer start;
        start.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Next(); });
        start.StartOnce(300);
        m_dlg.ShowModal();
    }
    void Done()
    {
        m_dlg.CallAfter([this] { Next(); });
    }

private:
    void Next()
    {
        if (m_next == m_tasks.size()) {
            m_dlg.EndModal(IDOK);
            return;
        }
        m_tasks[m_next++]();
    }
    wxDialog& m_dlg;
    std::vector<std::function<void()>> m_tasks;
    size_t m_next = 0;
};

// The port's owner during the benchmark: hands every notification to the window, as the
// console's own open does (unless told to keep them, to measure the serial link alone), and then
// watches for the end of a run, so that the next run starts from the reply side.
class ForwardingOwner : public ISerialOwner {
public:
    enum class Watch { Nothing, UploadEnd, ByteCount };

    explicit ForwardingOwner(CQELDlg& dlg) : m_dlg(dlg) {}
    LRESULT OnSerialNotify(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT result = toWindow ? m_dlg.OnSerialNotify(message, wParam, lParam) : 0;
        if (message == WM_SERIAL_BYTE) ++bytes;
        if (message == WM_SERIAL_RXFLAG) ++wakes;
        if (watch == Watch::UploadEnd && m_dlg.m_reportState == ReportState::Due) {
            m_dlg.KillTimer(IDT_REPORT);
            m_dlg.m_reportState = ReportState::Idle;
            Finish();
        } else if (watch == Watch::ByteCount && bytes >= target) {
            Finish();
        }
        return result;
    }
    void Expect(Watch what, size_t count, ModalScript* next)
    {
        bytes = 0;
        wakes = 0;
        target = count;
        script = next;
        watch = what;
    }

    bool toWindow = true;
    size_t bytes = 0;
    size_t wakes = 0;  // one WM_SERIAL_RXFLAG after each hand-over of the port's bytes
    size_t target = 0;
    Watch watch = Watch::Nothing;
    ModalScript* script = nullptr;
    Clock::time_point end;
    Usage endUsage;

private:
    void Finish()
    {
        end = Clock::now();
        endUsage = ProcessUsage();
        watch = Watch::Nothing;
        if (script) script->Done();
    }
    CQELDlg& m_dlg;
};

// A pseudo-terminal whose slave side stays open here, so that the master never reads
// end-of-file between the runs; raw, no echo.
struct Pty {
    Pty()
    {
        termios raw{};
        cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        char name[128] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
    }
    ~Pty()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

std::vector<std::uint8_t> RecordStream(int records)
{
    std::vector<std::uint8_t> bytes;
    for (const meter_sim::SimRecord& record : meter_sim::SampleRecords(records)) {
        const meter_sim::Bytes frame = meter_sim::BuildRecordFrame(record);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// The writer of a stream: once ready it says so on its standard output; once its standard input
// gives a byte, it writes the record frames into a pty's master at a line rate (the bytes due in
// each millisecond together) or as fast as the reader takes them, and keeps the master open until
// its input ends.
int WriteStream(int master, unsigned baud, int records)
{
    const std::vector<std::uint8_t> bytes = RecordStream(records);
    char c = 'r';
    if (write(1, &c, 1) != 1 || read(0, &c, 1) != 1) return 1;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    size_t sent = 0;
    for (long slice = 1; sent < bytes.size(); ++slice) {
        size_t due = bytes.size();
        if (baud != 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double elapsed = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
            due = std::min(bytes.size(), static_cast<size_t>(elapsed * baud / 10.0));
        }
        while (sent < due) {
            const ssize_t n = write(master, bytes.data() + sent, due - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            if (n < 0 && errno != EINTR) return 1;
        }
        if (baud == 0) continue;
        timespec next = start;
        next.tv_sec += slice / 1000;
        next.tv_nsec += (slice % 1000) * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
    }
    while (read(0, &c, 1) > 0 || errno == EINTR) {}
    return 0;
}

// Runs the writer as a process of its own, started afresh from the program file (a fork of the
// benchmark would make every page it then touches a copy-on-write fault, charged to the reader).
class StreamWriter {
public:
    StreamWriter(int master, unsigned baud, int records)
    {
        int go[2], ready[2];
        if (pipe2(go, O_CLOEXEC) != 0) return;
        if (pipe2(ready, O_CLOEXEC) != 0) {
            close(go[0]);
            close(go[1]);
            return;
        }
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
            const std::string fd = std::to_string(master), rate = std::to_string(baud), count = std::to_string(records);
            char* const args[] = {self,
                                  const_cast<char*>("--write-stream"),
                                  const_cast<char*>(fd.c_str()),
                                  const_cast<char*>(rate.c_str()),
                                  const_cast<char*>(count.c_str()),
                                  nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, go[0], 0);
            posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
            if (posix_spawn(&m_child, self, &actions, nullptr, args, environ) != 0) m_child = -1;
            posix_spawn_file_actions_destroy(&actions);
        }
        close(go[0]);
        close(ready[1]);
        m_go = go[1];
        // The program's start (loading its libraries) is not part of the stream's time.
        char c;
        while (m_child > 0 && read(ready[0], &c, 1) < 0 && errno == EINTR) {}
        close(ready[0]);
    }
    ~StreamWriter() { Finish(); }
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    void Start()
    {
        const char c = 'g';
        if (write(m_go, &c, 1) != 1) std::perror("stream writer");
    }
    void Finish()
    {
        if (m_go >= 0) close(m_go);
        m_go = -1;
        if (m_child > 0) waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_go = -1;
};

// One run of a reader over a stream: its time and its process usage.
struct StreamRun {
    double seconds = 0;
    double cpu = 0;
    double mainThread = 0;
    long switches = 0;
    size_t handOvers = 0;  // the console's; none for the bare reader
};

// The bare reader: poll and read until count bytes came; nothing is done with them.
StreamRun ReadBare(const std::string& path, size_t count, StreamWriter& writer)
{
    StreamRun run;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return run;
    const Usage before = ProcessUsage();
    const auto start = Clock::now();
    writer.Start();
    std::vector<std::uint8_t> buffer(4096);
    size_t got = 0;
    while (got < count) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 5000) <= 0) break;
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) got += static_cast<size_t>(n);
    }
    const auto end = Clock::now();
    const Usage after = ProcessUsage();
    close(fd);
    if (got < count) return run;
    run.seconds = Seconds(start, end);
    run.cpu = after.cpu - before.cpu;
    run.mainThread = after.mainThread - before.mainThread;
    run.switches = after.switches - before.switches;
    return run;
}

// Two threads handing a token back and forth through a condition variable: the floor of one
// synchronous hand-over. Seconds per round trip.
double ConditionPingPong(int rounds)
{
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0;  // even: the main thread's turn
    std::thread other([&] {
        for (int i = 0; i < rounds; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return turn % 2 == 1; });
            ++turn;
            cv.notify_all();
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        ++turn;
        cv.notify_all();
        cv.wait(lock, [&] { return turn % 2 == 0; });
    }
    const double seconds = Seconds(start);
    other.join();
    return seconds / rounds;
}

std::string Python()
{
    // The Debian interpreter, whose openpyxl the package installs; else whichever comes first.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// openpyxl's create and fill times (seconds) per run, and the number of cells it wrote.
struct OpenpyxlFigures {
    std::vector<double> create, fill, writeSave;
    long cells = -1;
};

OpenpyxlFigures RunOpenpyxl(const std::string& templatePath, const std::string& filledReport, int runs,
                            const std::string& workDir)
{
    OpenpyxlFigures figures;
    const std::string command = Python() + " '" + QEL_TOOLS_DIR + "/openpyxl-report.py' '" + templatePath + "' '" +
                                filledReport + "' " + std::to_string(runs) + " '" + workDir + "'";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return figures;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        double create = 0, fill = 0, writeSave = 0;
        long cells = 0;
        if (std::sscanf(line, "%lf %lf %lf %ld", &create, &fill, &writeSave, &cells) == 4) {
            figures.create.push_back(create);
            figures.fill.push_back(fill);
            figures.writeSave.push_back(writeSave);
            figures.cells = cells;
        }
    }
    pclose(out);
    return figures;
}

// The parts asked for on the command line; empty: all.
std::vector<std::string> g_parts;

bool Runs(const char* part)
{
    return g_parts.empty() || std::find(g_parts.begin(), g_parts.end(), part) != g_parts.end();
}

// On the wire an upload is the 127 record frames of 64 bytes and the 6-byte end frame.
constexpr double kUploadBytes = 127.0 * 64 + 6;
// Bytes a second at 115200 baud, ten bit times a byte (8N1).
constexpr double kLineRate115200 = 115200 / 10.0;

meter_sim::Options UploadOf127()
{
    meter_sim::Options options;
    options.records = meter_sim::SampleRecords(127);
    return options;
}

// What the parts of the main road share: the working folder, the simulated meter, the console's
// main window (created, not shown) on the simulator's line with an owner that forwards to it, and
// what stands for the message boxes and the opener.
struct Road {
    explicit Road(const std::string& folder) : dir(folder) {}

    // Creates the window and opens its port on the simulator, first as the console's own open
    // does, then again with the forwarding owner. False (said why) when that fails.
    bool Start()
    {
        core::SerialPortScanRoots().sysClassTty = dir + "/no-sys";
        core::SerialPortScanRoots().extra = {sim.DevicePath()};
        dlg.CreateDialogWindow();
        dlg.OnCbnDropdownComPort();
        dlg.m_comboPort->SetSelection(0);
        dlg.OnBnClickedOpenCom();
        if (!dlg.m_serialPort.IsOpen()) {
            std::printf("cannot open the simulated meter\n");
            return false;
        }
        return OpenLine(sim.DevicePath());
    }
    // The window's line on path, with the owner that hands everything to the window and watches
    // for the end of each run.
    bool OpenLine(const std::string& path)
    {
        const bool open = dlg.m_serialPort.OpenPort(&owner, path, 38400, 'N', 8, 1, EV_RXCHAR | EV_RXFLAG, 512) &&
                          dlg.m_serialPort.StartMonitor();
        if (!open) std::printf("cannot open %s\n", path.c_str());
        return open;
    }
    // One upload, pumped by the dispatcher; true when it ended with the 127 records.
    bool Upload(double timeoutSeconds)
    {
        dlg.m_reportState = ReportState::Idle;
        dlg.OnBnClickedUpload();
        const bool ok = Pump([&] { return dlg.m_reportState == ReportState::Due; }, timeoutSeconds);
        dlg.KillTimer(IDT_REPORT);
        return ok && dlg.m_listRecords->GetItemCount() == 127;
    }

    std::string dir;
    testing_support::RecordingMessageBoxes boxes;
    testing_support::RecordingOpener opener;
    meter_sim::MeterSimulator sim{UploadOf127()};
    CQELDlg dlg{nullptr};
    ForwardingOwner owner{dlg};
};

void PrintThroughput(const char* what, const std::vector<double>& times, int good, int rounds)
{
    const Stats s = Summarize(times);
    std::printf("%s: %d/%d uploads of %.0f bytes; per upload median %.1f ms, min %.1f ms: %.0f bytes/s (best "
                "%.0f), %.2f us/byte, %.1f x the line rate of 115200 baud\n",
                what, good, rounds, kUploadBytes, 1000 * s.median, 1000 * s.min, kUploadBytes / s.median,
                kUploadBytes / s.min, 1e6 * s.median / kUploadBytes, kUploadBytes / s.median / kLineRate115200);
}

// Unpaced throughput: uploads pumped by the dispatcher, then the same through the window's own
// event loop, the way the program runs (every hand-over reaches the window as an event that the
// modal loop dispatches); beside a condition-variable ping-pong.
bool RunReceive(Road& road)
{
    const int rounds = 10;
    bool allGood = true;
    {
        const TimedRuns runs = TimeRuns(rounds, [&] { return road.Upload(20); });
        PrintThroughput("receiving unpaced, pumped by the dispatcher", runs.times, runs.good, rounds);
        allGood = allGood && runs.good == rounds;
    }
    {
        CQELDlg& dlg = road.dlg;
        ModalScript script(dlg);
        std::vector<double> times;
        int good = 0;
        Clock::time_point start;
        for (int i = 0; i < rounds; ++i) {
            script.Add([&] {
                dlg.m_reportState = ReportState::Idle;
                road.owner.Expect(ForwardingOwner::Watch::UploadEnd, 0, &script);
                start = Clock::now();
                dlg.OnBnClickedUpload();
            });
            script.Add([&] {
                times.push_back(Seconds(start, road.owner.end));
                good += dlg.m_listRecords->GetItemCount() == 127 ? 1 : 0;
                script.Done();
            });
        }
        script.Run();
        PrintThroughput("receiving unpaced, through the event loop", times, good, rounds);
        allGood = allGood && good == rounds;
    }
    std::vector<double> pingPong;
    for (int i = 0; i < 5; ++i) pingPong.push_back(ConditionPingPong(20000));
    const Stats s = Summarize(pingPong);
    std::printf("baseline: condition-variable ping-pong between two threads, per round trip median %.2f us, "
                "min %.2f us\n",
                1e6 * s.median, 1e6 * s.min);
    return allGood;
}

// The shown window with nothing coming: what the process spends without receiving.
void PrintQuietWindow(CQELDlg& dlg)
{
    ModalScript script(dlg);
    Usage before, after;
    Clock::time_point start;
    wxTimer quiet;
    double seconds = 0;
    quiet.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        after = ProcessUsage();
        seconds = Seconds(start);
        script.Done();
    });
    script.Add([&] {
        before = ProcessUsage();
        start = Clock::now();
        quiet.StartOnce(2000);
    });
    script.Run();
    std::printf("baseline: the shown window with a quiet line: %.2f%% of a core, %.0f context switches/s\n",
                100 * (after.cpu - before.cpu) / seconds, (after.switches - before.switches) / seconds);
}

// Empty synchronous hand-overs from a thread through the event loop, one each gather time of the
// serial link (the most often its monitor hands bytes over while they keep coming): what the
// window's wake-ups cost without any work in them.
void PrintEmptyHandOvers(CQELDlg& dlg)
{
    constexpr auto kInterval = std::chrono::duration_cast<std::chrono::microseconds>(CSerialPort::kGatherTime);
    const double perSecond = 1e6 / static_cast<double>(kInterval.count());
    ModalScript script(dlg);
    Usage before, after;
    double seconds = 0;
    std::thread caller;
    const int calls = 400;
    script.Add([&] {
        caller = std::thread([&] {
            const std::atomic<bool> never{false};
            before = ProcessUsage();
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) {
                core::Ui().Invoke([] {}, never);
                std::this_thread::sleep_until(start + kInterval * (i + 1));
            }
            after = ProcessUsage();
            seconds = Seconds(start);
            script.Done();
        });
    });
    script.Run();
    caller.join();
    std::printf("baseline: %d empty hand-overs to the window, %.0f a second: %.2f%% of a core, %.0f us each, "
                "%.0f context switches/s\n",
                calls, perSecond, 100 * (after.cpu - before.cpu) / seconds, 1e6 * (after.cpu - before.cpu) / calls,
                (after.switches - before.switches) / seconds);
}

// A line rate of the CPU part: the writer's pace (0: unpaced) and the runs of each reader.
struct Rate {
    const char* name;
    unsigned baud;
    int runs;
};

// The CPU of the three readers of one stream at one rate: the console (through its port and
// event loop), the serial link alone and the bare reader. False when a run did not complete.
bool PrintCpuAtRate(Road& road, const Rate& rate, const Pty& consolePty, const Pty& barePty)
{
    constexpr int kStreamRecords = 127;
    const std::vector<std::uint8_t> stream = RecordStream(kStreamRecords);
    CQELDlg& dlg = road.dlg;
    ForwardingOwner& owner = road.owner;
    std::vector<StreamRun> consoleRuns, linkRuns, bareRuns;
    ModalScript script(dlg);
    std::unique_ptr<StreamWriter> writer;
    Usage before;
    Clock::time_point start;
    bool complete = true;
    // One run of the stream into the console's port: given to the window (the console's own
    // receiving) or, toWindow false, through the serial link and the event loop with the bytes
    // counted only.
    auto streamRun = [&](bool toWindow, std::vector<StreamRun>& runs) {
        script.Add([&, toWindow] {
            if (toWindow) dlg.m_listRecords->DeleteAllItems();
            owner.toWindow = toWindow;
            writer = std::make_unique<StreamWriter>(consolePty.master, rate.baud, kStreamRecords);
            owner.Expect(ForwardingOwner::Watch::ByteCount, stream.size(), &script);
            before = ProcessUsage();
            start = Clock::now();
            writer->Start();
        });
        script.Add([&, toWindow] {
            writer.reset();
            owner.toWindow = true;
            runs.push_back({Seconds(start, owner.end), owner.endUsage.cpu - before.cpu,
                            owner.endUsage.mainThread - before.mainThread, owner.endUsage.switches - before.switches,
                            owner.wakes});
            if (toWindow) complete = complete && dlg.m_listRecords->GetItemCount() == 127;
            script.Done();
        });
    };
    for (int i = 0; i < rate.runs; ++i) {
        streamRun(true, consoleRuns);
        streamRun(false, linkRuns);
        script.Add([&] {
            StreamWriter bare(barePty.master, rate.baud, kStreamRecords);
            const StreamRun run = ReadBare(barePty.path, stream.size(), bare);
            complete = complete && run.seconds > 0;
            bareRuns.push_back(run);
            script.Done();
        });
    }
    script.Run();
    auto summary = [&](const char* who, const std::vector<StreamRun>& runs) {
        std::vector<double> perByte, share, perSecond, seconds, mainShare, handOvers;
        for (const StreamRun& run : runs) {
            handOvers.push_back(run.seconds > 0 ? run.handOvers / run.seconds : 0);
            perByte.push_back(run.cpu / stream.size());
            mainShare.push_back(run.cpu > 0 ? run.mainThread / run.cpu : 0);
            share.push_back(run.seconds > 0 ? run.cpu / run.seconds : 0);
            perSecond.push_back(run.seconds > 0 ? run.switches / run.seconds : 0);
            seconds.push_back(run.seconds);
        }
        const Stats b = Summarize(perByte), c = Summarize(share), w = Summarize(perSecond), t = Summarize(seconds),
                    m = Summarize(mainShare), h = Summarize(handOvers);
        std::printf("  %-12s CPU per byte median %.3f us (min %.3f), %.1f%% of a core (min %.1f%%), %.0f%% "
                    "of it on the main thread, %.0f context switches/s; %.0f bytes/s (best %.0f)\n",
                    who, 1e6 * b.median, 1e6 * b.min, 100 * c.median, 100 * c.min, 100 * m.median, w.median,
                    stream.size() / t.median, stream.size() / t.min);
        if (h.median > 0) std::printf("  %-12s %.0f hand-overs to the window a second\n", "", h.median);
        return b.median;
    };
    std::printf("CPU receiving %zu bytes of record frames, %s (%s):\n", stream.size(), rate.name,
                complete ? "complete" : "INCOMPLETE");
    const double console = summary("console", consoleRuns);
    const double link = summary("link alone", linkRuns);
    const double bare = summary("bare reader", bareRuns);
    std::printf("  CPU per byte against the bare reader: console %.1f x, serial link alone %.1f x\n",
                bare > 0 ? console / bare : 0.0, bare > 0 ? link / bare : 0.0);
    return complete;
}

// CPU per received byte: the console against a bare reader of the same stream, at each rate;
// beside the quiet shown window and empty hand-overs. The window's line is back on the
// simulator afterwards.
bool RunCpu(Road& road)
{
    Pty consolePty, barePty;
    if (consolePty.path.empty() || barePty.path.empty()) {
        std::printf("cannot make the pseudo-terminals\n");
        return false;
    }
    if (!road.OpenLine(consolePty.path)) return false;
    PrintQuietWindow(road.dlg);
    PrintEmptyHandOvers(road.dlg);
    const Rate rates[] = {{"38400 baud", 38400, 3}, {"115200 baud", 115200, 3}, {"unpaced", 0, 5}};
    bool allGood = true;
    for (const Rate& rate : rates) allGood = PrintCpuAtRate(road, rate, consolePty, barePty) && allGood;
    // Back on the simulator while the pseudo-terminals are still open.
    return road.OpenLine(road.sim.DevicePath()) && allGood;
}

// A 127-record upload paced at 38400 baud (the simulator paces its replies) against the wire
// time: ten bit times a byte at 38400 8N1.
double WireSeconds() { return kUploadBytes * 10.0 / 38400.0; }

// The paced parts take seconds a run (the line rate, and for the road the report timer's ticks):
// they run fewer times than the others.
constexpr int kPacedRuns = 5;

bool RunPaced(Road& road)
{
    const TimedRuns runs = TimeRuns(kPacedRuns, [&] { return road.Upload(30); });
    const Stats s = Summarize(runs.times);
    std::printf("127-record upload at 38400 baud: %d/%d complete; median %.3f s (%.1f%% of the wire time), min %.3f s "
                "(%.1f%%); wire time of %.0f bytes %.3f s\n",
                runs.good, kPacedRuns, s.median, 100.0 * s.median / WireSeconds(), s.min, 100.0 * s.min / WireSeconds(),
                kUploadBytes, WireSeconds());
    return runs.good == kPacedRuns;
}

// The report steps for 10, 127, 1000 and 5000 records, the records table filled by the parser;
// beside openpyxl doing the same.
bool RunReport(Road& road)
{
    CQELDlg& dlg = road.dlg;
    bool allGood = true;
    for (const int records : {10, 127, 1000, 5000}) {
        dlg.m_listRecords->DeleteAllItems();
        for (std::uint8_t byte : RecordStream(records)) dlg.OnSerialNotify(WM_SERIAL_BYTE, byte, 0);
        const int runs = 7;
        std::vector<double> create, fill;
        for (int i = -1; i < runs; ++i) {  // the first run warms up and is not counted
            auto c = Clock::now();
            CQELApp::CallGuarded([&] { dlg.CreateReportFile(); });
            const double created = Seconds(c);
            auto f = Clock::now();
            CQELApp::CallGuarded([&] { dlg.FillReport(); });
            if (i < 0) continue;
            create.push_back(created);
            fill.push_back(Seconds(f));
        }
        const int rows = dlg.m_listRecords->GetItemCount();
        const OpenpyxlFigures py = RunOpenpyxl(std::string(QEL_DATA_DIR) + "/savemode.xlsx", dlg.m_strReportPath, runs,
                                               road.dir + "/openpyxl");
        const Stats cc = Summarize(create), cf = Summarize(fill);
        struct stat report {};
        const long long reportBytes =
            ::stat(dlg.m_strReportPath.c_str(), &report) == 0 ? static_cast<long long>(report.st_size) : -1;
        std::printf("report of %d records (%d rows): create step median %.1f ms (min %.1f), fill step median %.1f ms "
                    "(min %.1f); file %lld bytes; %zu boxes\n",
                    records, rows, 1000 * cc.median, 1000 * cc.min, 1000 * cf.median, 1000 * cf.min, reportBytes,
                    road.boxes.Count());
        if (py.fill.empty()) {
            std::printf("  openpyxl: NOT RUN (%s with openpyxl needed)\n", Python().c_str());
            continue;
        }
        const Stats pc = Summarize(py.create), pf = Summarize(py.fill), pw = Summarize(py.writeSave);
        struct stat pyReport {};
        const long long pyReportBytes = ::stat((road.dir + "/openpyxl/report.xlsx").c_str(), &pyReport) == 0
                                            ? static_cast<long long>(pyReport.st_size)
                                            : -1;
        std::printf("  openpyxl, %ld cells: create (open, save, save a copy) median %.1f ms (min %.1f), fill (open, "
                    "write, save) median %.1f ms (min %.1f), of which write and save %.1f ms; file %lld bytes; "
                    "console / openpyxl: create %.2f, fill %.2f\n",
                    py.cells, 1000 * pc.median, 1000 * pc.min, 1000 * pf.median, 1000 * pf.min, 1000 * pw.median,
                    pyReportBytes, cc.median / pc.median, cf.median / pf.median);
        allGood = allGood && rows == records;
    }
    return allGood;
}

// The whole road: a paced upload, then the timer's three ticks and the report. A run is complete
// when it saved its report and handed it over: the cycle ended at 100 with UPLOAD DATA enabled.
bool RunRoad(Road& road)
{
    CQELDlg& dlg = road.dlg;
    const TimedRuns runs = TimeRuns(kPacedRuns, [&] {
        const size_t handed = road.opener.paths.size();
        dlg.OnBnClickedUpload();
        const bool done = Pump([&] { return dlg.IsDlgItemEnabled(IDC_UPLOAD); }, 40);
        return done && dlg.m_progressPos == 100 && road.opener.paths.size() == handed + 1;
    });
    const Stats s = Summarize(runs.times);
    std::printf("whole road (upload at line rate + report on the 1 s timer): %d/%d complete; median %.3f s, min %.3f "
                "s; wire %.3f s + 3 ticks\n",
                runs.good, kPacedRuns, s.median, s.min, WireSeconds());
    return runs.good == kPacedRuns;
}

// A window that a started program mapped: when, from just before the program was started, and
// its size on the screen.
struct Mapped {
    double seconds = 0;
    int width = 0;
    int height = 0;
};

// Starts programs under the display and sees their first top-level window mapped: a connection
// of its own to the display that is told of every window mapped on the root window. A window
// counts when it is no popup (not override-redirect) and names the started process as its own
// (_NET_WM_PID, which the toolkit sets before it maps a window).
class MapWatch {
public:
    MapWatch() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display == nullptr) return;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSync(m_display, False);
    }
    ~MapWatch()
    {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    bool Ready() const { return m_display != nullptr; }

    // Starts the program with args (in the current folder, its output thrown away), waits for its
    // window and ends the program; nothing when it showed none in time or ended first.
    std::optional<Mapped> Run(const std::vector<std::string>& args, double timeoutSeconds)
    {
        XSync(m_display, True);  // events of earlier programs are dropped
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const auto start = Clock::now();
        const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started) return std::nullopt;

        std::optional<Mapped> mapped;
        while (!mapped && Seconds(start) < timeoutSeconds) {
            while (!mapped && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                const double seconds = Seconds(start);
                if (event.type != MapNotify || event.xmap.override_redirect) continue;
                if (const auto size = SizeIfOwnedBy(event.xmap.window, child)) {
                    mapped = Mapped{seconds, size->first, size->second};
                }
            }
            if (mapped || waitpid(child, nullptr, WNOHANG) == child) break;
            pollfd in{ConnectionNumber(m_display), POLLIN, 0};
            poll(&in, 1, 10);
        }
        End(child);
        return mapped;
    }

private:
    // The window's size when the window names pid as its process. Errors (a window gone in
    // between) are caught here, not by the toolkit's handler of the process.
    std::optional<std::pair<int, int>> SizeIfOwnedBy(Window window, pid_t pid)
    {
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool owned = XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                        &after, &data) == Success &&
                     type == XA_CARDINAL && format == 32 && count == 1 &&
                     static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data != nullptr) XFree(data);
        Window root = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        owned = owned && XGetGeometry(m_display, window, &root, &x, &y, &width, &height, &border, &depth) != 0;
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (!owned) return std::nullopt;
        return std::make_pair(static_cast<int>(width), static_cast<int>(height));
    }
    // Ends the started program: asked first, killed after two seconds.
    static void End(pid_t child)
    {
        kill(child, SIGTERM);
        const auto asked = Clock::now();
        while (waitpid(child, nullptr, WNOHANG) != child) {
            if (Seconds(asked) > 2) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Display* m_display = nullptr;
    Atom m_pidAtom = None;
};

// Start-up: from just before the program is started to its main window mapped, for the console
// in the working folder, a bare wx frame of the console's window size and a plain wx dialog with
// the same controls (tools/qel-bench-window), in turns. Every program starts beside this one, a
// GTK program on the same display: GTK's OpenGL probe, which the first GTK program on a fresh
// display makes and leaves on the display (the root window's GDK_VISUALS), is not in the figures.
bool RunStartUp(Road& road)
{
    MapWatch watch;
    if (!watch.Ready()) {
        std::printf("start-up: NOT RUN (no display)\n");
        return false;
    }
    const wxSize client = road.dlg.GetClientSize();
    const wxFont font = road.dlg.GetFont();
    const std::string width = std::to_string(client.x), height = std::to_string(client.y);
    struct Program {
        const char* name;
        std::vector<std::string> args;
    };
    const Program programs[] = {
        {"console", {QEL_CONSOLE_PROGRAM}},
        {"bare wx frame", {QEL_WINDOW_BASELINE, "frame", width, height}},
        {"plain wx dialog",
         {QEL_WINDOW_BASELINE, "dialog", width, height, font.GetFaceName().utf8_string(),
          std::to_string(font.GetPointSize())}},
    };
    struct Figures {
        std::vector<double> seconds;
        Mapped last;
        int missed = 0;
    };
    Figures figures[std::size(programs)];
    const int runs = 9;
    for (int i = -1; i < runs; ++i) {  // the first turn warms up (the programs' files) and is not counted
        for (std::size_t p = 0; p < std::size(programs); ++p) {
            const std::optional<Mapped> mapped = watch.Run(programs[p].args, 20);
            if (i < 0) continue;
            if (!mapped) {
                ++figures[p].missed;
                continue;
            }
            figures[p].seconds.push_back(mapped->seconds);
            figures[p].last = *mapped;
        }
    }
    std::printf("start-up, from just before exec to the main window mapped (%d runs each), on a display where a GTK "
                "program (this benchmark) already runs:\n",
                runs);
    bool allGood = true;
    Stats stats[std::size(programs)];
    for (std::size_t p = 0; p < std::size(programs); ++p) {
        const Figures& f = figures[p];
        stats[p] = Summarize(f.seconds);
        const std::string missed = f.missed > 0 ? " (" + std::to_string(f.missed) + " NOT MAPPED)" : "";
        std::printf("  %-16s median %.1f ms, min %.1f ms; window %dx%d%s\n", programs[p].name, 1000 * stats[p].median,
                    1000 * stats[p].min, f.last.width, f.last.height, missed.c_str());
        allGood = allGood && f.missed == 0;
    }
    const Stats& console = stats[0];
    const Stats& frame = stats[1];
    const Stats& dialog = stats[2];
    if (allGood) {
        std::printf("  console / plain wx dialog: median %.2f x, min %.2f x; console / bare wx frame: median %.2f x, "
                    "min %.2f x; plain wx dialog / bare wx frame: median %.2f x\n",
                    console.median / dialog.median, console.min / dialog.min, console.median / frame.median,
                    console.min / frame.min, dialog.median / frame.median);
    }
    std::printf(
        "  not in these figures: the first GTK program to start on a fresh display probes OpenGL, about 90 ms more "
        "here (measured apart); the display keeps what it found for later ones while any program stays "
        "connected to it\n");
    return allGood;
}

class BenchApp : public CQELApp {
public:
    int OnRun() override;
};

// The parts asked for, in the working folder dir; false when one failed.
bool RunParts(const std::string& dir)
{
    Road road(dir);
    if (!road.Start()) return false;
    bool allGood = true;
    if (Runs("receive")) allGood = RunReceive(road) && allGood;
    if (Runs("cpu")) allGood = RunCpu(road) && allGood;
    road.sim.SetPacing(true);
    if (Runs("paced")) allGood = RunPaced(road) && allGood;
    if (Runs("report")) allGood = RunReport(road) && allGood;
    if (Runs("road")) allGood = RunRoad(road) && allGood;
    if (Runs("startup")) allGood = RunStartUp(road) && allGood;
    road.dlg.m_serialPort.DetachOwner();
    return allGood;
}

int BenchApp::OnRun()
{
    delete wxLog::SetActiveTarget(new wxLogStderr);
    std::string dir = "/tmp/qel-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return 1;
    CopyFile(std::string(QEL_DATA_DIR) + "/language.ini", dir + "/language.ini");
    CopyFile(std::string(QEL_DATA_DIR) + "/savemode.xlsx", dir + "/savemode.xlsx");
    mkdir((dir + "/savefile").c_str(), 0755);
    mkdir((dir + "/openpyxl").c_str(), 0755);
    const bool allGood = chdir(dir.c_str()) == 0 && RunParts(dir);
    // The working folder, its reports and openpyxl's go with the run.
    if (chdir("/") != 0) return 1;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return allGood ? 0 : 1;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--write-stream") {
        return WriteStream(std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])), std::atoi(argv[4]));
    }
    for (int i = 1; i < argc; ++i) g_parts.emplace_back(argv[i]);
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}
