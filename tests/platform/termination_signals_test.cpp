// The termination signals reach the thread that runs GLib's default main context, and only that
// thread takes them; a program started meanwhile gets them as it would without the watching; a
// signal ignored at the start stays ignored, and Stop gives every signal back what it had. Real
// signals, sent to this process.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/termination_signals.h"
#include "tests/support/temp_dir.h"

using testing_support::ReadFile;

namespace {

// The disposition a signal has now.
void (*Disposition(int signal))(int)
{
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

// Keeps the dispositions of the termination signals as they were before the test, and sets
// them to the default for it (a test program started in the background has SIGINT ignored).
class TerminationSignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s : platform::kTerminationSignals) {
            sigaction(s, nullptr, &m_saved[Index(s)]);
            signal(s, SIG_DFL);
        }
    }
    void TearDown() override
    {
        m_signals.Stop();
        for (int s : platform::kTerminationSignals) sigaction(s, &m_saved[Index(s)], nullptr);
    }
    static size_t Index(int s) { return s == SIGTERM ? 0 : s == SIGHUP ? 1 : 2; }

    // Runs the default main context until `count` calls came or the time is up.
    void RunContext(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_calls.size() < count && std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool Start()
    {
        return m_signals.Start([this](int s) {
            m_calls.push_back(s);
            m_threads.push_back(std::this_thread::get_id());
        });
    }

    platform::TerminationSignals m_signals;
    std::vector<int> m_calls;
    std::vector<std::thread::id> m_threads;
    struct sigaction m_saved[3]{};
};

// The signals of a /proc status line ("SigBlk": blocked, "SigIgn": ignored, "SigCgt": caught).
std::set<int> SignalsOf(const std::string& status, const std::string& field)
{
    std::istringstream lines(status);
    std::set<int> signals;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
        for (int s = 1; s <= 64; ++s)
            if (mask & (1ull << (s - 1))) signals.insert(s);
    }
    return signals;
}

// A program started while the signals are watched gets them as one started without the watching:
// none blocked, ignored or caught, SIGPIPE neither. Started as the desktop opener starts one
// (GLib's spawn, with a step of its own in the child), by GLib's spawn without such a step, by
// fork and exec, and from a thread started while watching (which has them blocked itself).
TEST_F(TerminationSignalsTest, AProgramStartedMeanwhileGetsThemAsWithoutTheWatching)
{
    // SIGPIPE as a program started from a terminal has it (ctest starts its tests with it ignored).
    struct sigaction pipeBefore {};
    sigaction(SIGPIPE, nullptr, &pipeBefore);
    signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(Start());
    // The program's own status, on its standard output.
    const auto spawn = [](GSpawnChildSetupFunc setup) {
        gchar* argv[] = {const_cast<gchar*>("/bin/grep"), const_cast<gchar*>("^Sig"),
                         const_cast<gchar*>("/proc/self/status"), nullptr};
        gchar* out = nullptr;
        gint status = -1;
        std::string seen;
        if (g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, setup, nullptr, &out, nullptr, &status, nullptr) &&
            status == 0)
            seen = out;
        g_free(out);
        return seen;
    };
    const auto forkAndExec = [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return std::string();
        const pid_t child = fork();
        if (child == 0) {
            dup2(ends[1], STDOUT_FILENO);
            execl("/bin/grep", "grep", "^Sig", "/proc/self/status", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string seen;
        char buf[512];
        for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
        close(ends[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        return seen;
    };
    struct Way {
        const char* name;
        std::function<std::string()> start;
    };
    const Way ways[] = {
        {"GLib's spawn with a step in the child", [&] { return spawn([](gpointer) { setsid(); }); }},
        {"GLib's spawn", [&] { return spawn(nullptr); }},
        {"fork and exec", forkAndExec},
        {"GLib's spawn from a thread started meanwhile",
         [&] {
             std::string seen;
             std::thread([&] { seen = spawn(nullptr); }).join();
             return seen;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string seen = way.start();
        ASSERT_NE(seen.find("SigBlk:"), std::string::npos) << seen;
        for (const char* field : {"SigBlk", "SigIgn", "SigCgt"}) {
            const std::set<int> signals = SignalsOf(seen, field);
            for (int s : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) EXPECT_EQ(signals.count(s), 0u) << field << " " << s;
        }
    }
    m_signals.Stop();
    sigaction(SIGPIPE, &pipeBefore, nullptr);
}

// Each signal becomes a call on the thread that runs the main context, never one from the
// handler: until the context runs, nothing is called. Signals that come one at a time are one call
// each, in the order they came; signals that wait together are one call each kind (the same
// signal twice is one). A signal that another thread takes is called here too.
TEST_F(TerminationSignalsTest, EachSignalBecomesOneCallWhereTheMainContextRuns)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_signals.Handled(), (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
    for (int s : platform::kTerminationSignals) EXPECT_NE(Disposition(s), SIG_DFL) << s;
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGTERM}) ASSERT_EQ(raise(s), 0);
    EXPECT_TRUE(m_calls.empty());
    RunContext(3);
    RunContext(4, std::chrono::milliseconds(200));  // and no more than one call per signal
    EXPECT_EQ(std::multiset<int>(m_calls.begin(), m_calls.end()), (std::multiset<int>{SIGTERM, SIGHUP, SIGINT}));

    m_calls.clear();
    for (int s : {SIGINT, SIGTERM, SIGTERM, SIGHUP}) {
        ASSERT_EQ(raise(s), 0);
        RunContext(m_calls.size() + 1);
    }
    RunContext(5, std::chrono::milliseconds(200));
    EXPECT_EQ(m_calls, (std::vector<int>{SIGINT, SIGTERM, SIGTERM, SIGHUP}));

    std::thread other([] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(SIGHUP);  // handled on this thread
    });
    other.join();
    RunContext(5);
    EXPECT_EQ(m_calls.size(), 5u);
    EXPECT_EQ(m_calls.back(), SIGHUP);
    for (std::thread::id id : m_threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Only the thread that runs the context takes the signals. A thread started while watching has
// them blocked, and its wait in a call that any signal it took would interrupt (poll with no time
// limit, which no SA_RESTART resumes) goes on through the three signals sent at once by another
// process, round after round: with the first one still waiting for the main thread, the system
// would give the next ones to a thread that does not block them.
TEST_F(TerminationSignalsTest, OnlyTheThreadThatRunsTheContextTakesThem)
{
    ASSERT_TRUE(Start());
    int wake[2];
    ASSERT_EQ(pipe2(wake, O_CLOEXEC), 0);
    std::atomic<pid_t> waiterId{0};
    std::atomic<int> interrupted{0};
    std::thread waiter([&] {
        waiterId = gettid();
        pollfd fd{wake[0], POLLIN, 0};
        while (poll(&fd, 1, -1) < 0) {
            if (errno == EINTR) ++interrupted;
        }
    });
    while (waiterId.load() == 0) std::this_thread::yield();
    const std::string status = ReadFile("/proc/self/task/" + std::to_string(waiterId.load()) + "/status");
    const std::set<int> blocked = SignalsOf(status, "SigBlk");
    for (int s : platform::kTerminationSignals) EXPECT_EQ(blocked.count(s), 1u) << s << "\n" << status;

    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        m_calls.clear();
        const pid_t self = getpid();
        const pid_t sender = fork();
        if (sender == 0) {
            for (int s : platform::kTerminationSignals) kill(self, s);
            _exit(0);
        }
        ASSERT_GT(sender, 0);
        ASSERT_EQ(waitpid(sender, nullptr, 0), sender);
        RunContext(3);
        EXPECT_EQ(std::multiset<int>(m_calls.begin(), m_calls.end()), (std::multiset<int>{SIGTERM, SIGHUP, SIGINT}));
    }
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    waiter.join();
    close(wake[0]);
    close(wake[1]);
    EXPECT_EQ(interrupted.load(), 0);
    for (std::thread::id id : m_threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A signal ignored at the start (a background job of a non-interactive shell has SIGINT
// ignored, nohup ignores SIGHUP) gets no handler and stays ignored; the others are handled. Stop
// gives each its disposition back and drops what came meanwhile.
TEST_F(TerminationSignalsTest, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (int ignored : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(ignored);
        m_calls.clear();
        for (int s : platform::kTerminationSignals) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
        ASSERT_TRUE(Start());
        std::vector<int> others;
        for (int s : platform::kTerminationSignals)
            if (s != ignored) others.push_back(s);
        EXPECT_EQ(m_signals.Handled(), others);
        EXPECT_EQ(Disposition(ignored), SIG_IGN);
        ASSERT_EQ(kill(getpid(), ignored), 0);  // would end this process if it were not ignored
        ASSERT_EQ(kill(getpid(), SIGTERM), 0);
        RunContext(1);
        RunContext(2, std::chrono::milliseconds(200));
        EXPECT_EQ(m_calls, std::vector<int>{SIGTERM});

        // A signal that came after the last run of the context is dropped by Stop, not called.
        ASSERT_EQ(raise(others[1]), 0);
        m_signals.Stop();
        EXPECT_FALSE(m_signals.Watching());
        EXPECT_EQ(Disposition(ignored), SIG_IGN);
        for (int s : others) EXPECT_EQ(Disposition(s), SIG_DFL) << s;
        ASSERT_TRUE(Start());
        RunContext(2, std::chrono::milliseconds(200));
        EXPECT_EQ(m_calls, std::vector<int>{SIGTERM});
        m_signals.Stop();
    }
}

// While it watches, a write into a pipe whose reader has gone fails with EPIPE and the program
// goes on; a program started meanwhile has SIGPIPE as it should, neither ignored nor handled.
// Stop gives SIGPIPE its disposition back.
TEST_F(TerminationSignalsTest, ABrokenPipeFailsTheWriteInsteadOfEndingTheProgram)
{
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(Start());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);  // would end this process with the default
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    ASSERT_EQ(raise(SIGPIPE), 0);

    // A started program: bit 13 (SIGPIPE) is in neither its ignored nor its caught signals.
    testing_support::TempDir dir;
    const std::string status = dir.File("status");
    ASSERT_EQ(std::system(("grep -E '^Sig(Ign|Cgt)' /proc/self/status > " + status).c_str()), 0);
    const std::string seen = ReadFile(status);
    for (const char* line : {"SigIgn:", "SigCgt:"}) {
        const std::size_t at = seen.find(line);
        ASSERT_NE(at, std::string::npos) << seen;
        const unsigned long long mask = std::stoull(seen.substr(at + 7, 17), nullptr, 16);
        EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line << " " << seen;
    }

    m_signals.Stop();
    EXPECT_EQ(Disposition(SIGPIPE), SIG_DFL);
    // One ignored at the start stays so, and keeps being so after Stop.
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
    m_signals.Stop();
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
    sigaction(SIGPIPE, &before, nullptr);
}

// One watcher at a time: a second is refused and changes nothing; once the first stops, another
// may start.
TEST_F(TerminationSignalsTest, OneWatcherAtATime)
{
    ASSERT_TRUE(Start());
    std::vector<int> second;
    platform::TerminationSignals other;
    EXPECT_FALSE(other.Start([&](int s) { second.push_back(s); }));
    EXPECT_FALSE(other.Watching());
    other.Stop();  // stops nothing of the first
    ASSERT_EQ(raise(SIGHUP), 0);
    RunContext(1);
    EXPECT_EQ(m_calls, std::vector<int>{SIGHUP});
    EXPECT_TRUE(second.empty());
    m_signals.Stop();
    ASSERT_TRUE(other.Start([&](int s) { second.push_back(s); }));
    ASSERT_EQ(raise(SIGTERM), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (second.empty() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(second, std::vector<int>{SIGTERM});
    other.Stop();
}

}  // namespace
