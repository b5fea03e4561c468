// Taking over a stale lock file while other programs act on the same lock folder: real processes
// of the test's own, on lock folders of both kinds the machine's lock folder may be (ext4 and
// tmpfs). H holds the port by its lock file only and N takes stale locks the classic way (read,
// judge stale, remove, create with O_EXCL); both are written here as such programs are, not with
// the code under test. Our own taker runs in a child process that the step hook holds at each
// step of its take, so that the others act in between, or so that it is killed there.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/lock_file.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace {

using serial::LockFile;
using serial::LockFileCheck;
using serial::TakeStep;
using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr const char* kLockName = "LCK..ttyUSB0";

std::string PidText(pid_t pid)
{
    char text[32];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// ---- lock folders of the two kinds

enum class FolderKind { Ext4, Tmpfs };

const char* KindName(FolderKind kind) { return kind == FolderKind::Ext4 ? "ext4" : "tmpfs"; }

// A writable folder of the machine on a file system of the kind, or "" when there is none.
std::string BaseFolder(FolderKind kind)
{
    const std::vector<const char*> candidates = kind == FolderKind::Ext4
                                                    ? std::vector<const char*>{"/tmp", "/var/tmp", "/work"}
                                                    : std::vector<const char*>{"/dev/shm", "/run/shm", "/run/lock"};
    for (const char* base : candidates) {
        struct statfs info {};
        if (statfs(base, &info) != 0 || access(base, W_OK) != 0) continue;
        const auto type = static_cast<unsigned long>(info.f_type);
        if (type == (kind == FolderKind::Ext4 ? EXT4_SUPER_MAGIC : TMPFS_MAGIC)) return base;
    }
    return {};
}

// A lock folder of the test's own, removed with everything in it at the end.
class LockFolder {
public:
    explicit LockFolder(const std::string& base)
    {
        std::string path = base + "/qel-lock-XXXXXX";
        if (mkdtemp(path.data()) != nullptr) m_path = path;
    }
    ~LockFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Lock() const { return File(kLockName); }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names = testing_support::ListFolder(m_path);
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a taker of ours may leave: its private files.
    std::vector<std::string> Ours() const
    {
        std::vector<std::string> ours;
        for (const std::string& name : Entries()) {
            if (name.rfind(".qel-", 0) == 0) ours.push_back(name);
        }
        return ours;
    }

private:
    std::string m_path;
};

class OnBothFolderKinds : public ::testing::TestWithParam<FolderKind> {
protected:
    void SetUp() override
    {
        const std::string base = BaseFolder(GetParam());
        if (base.empty()) GTEST_SKIP() << "no writable " << KindName(GetParam()) << " folder on this machine";
        folder = std::make_unique<LockFolder>(base);
        ASSERT_TRUE(folder->Ok());
        path = folder->Lock();
    }

    std::unique_ptr<LockFolder> folder;
    std::string path;
};

std::string KindParamName(const ::testing::TestParamInfo<FolderKind>& info) { return KindName(info.param); }

// A file as the others see it: its identity and its bytes.
struct Seen {
    bool exists = false;
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << (seen.exists ? "inode " + std::to_string(seen.inode) + " \"" + seen.bytes + "\"" : "no file");
}

Seen Look(const std::string& path)
{
    Seen seen;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return seen;
    seen.exists = true;
    seen.inode = info.st_ino;
    seen.bytes = ReadFile(path);
    return seen;
}

// ---- processes of the test's own

bool ReadFull(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool WriteFull(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Waits (with a generous bound: the machine may be loaded) until fd has something to read.
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, 60000);
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Keeps only the descriptors given (and the standard ones) in a child just forked: a child that
// kept another child's pipe would keep that one from ever seeing its end.
void KeepOnly(std::vector<int> keep)
{
    std::sort(keep.begin(), keep.end());
    unsigned from = 3;
    for (const int fd : keep) {
        if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0U, 0);
}

// A child process that runs body with a pipe from the test (in) and one to the test (out). It is
// killed and reaped at the end when it has not ended by then.
class Worker {
public:
    explicit Worker(const std::function<void(int in, int out)>& body)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0) return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            KeepOnly({toChild[0], fromChild[1]});
            body(toChild[0], fromChild[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fromChild[0];
        m_out = toChild[1];
        if (m_pid < 0) End();
    }
    ~Worker() { End(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Send(char c) { return m_out >= 0 && WriteFull(m_out, &c, 1); }
    bool Receive(void* data, std::size_t size) { return m_in >= 0 && Readable(m_in) && ReadFull(m_in, data, size); }
    // Ends it at once, wherever it is, and reaps it: its id then names no process.
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        End();
    }
    // Lets it end by itself (its pipe from the test closes) and reaps it.
    void End()
    {
        if (m_out >= 0) close(m_out);
        m_out = -1;
        if (m_pid > 0) {
            // Bounded: a child that does not end by itself is killed.
            for (int i = 0; i < 6000; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                usleep(10000);
            }
            if (m_pid > 0) Kill();
        }
        if (m_in >= 0) close(m_in);
        m_in = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// The classic way of taking a stale lock: read it, judge it stale, remove it, create the file with
// O_EXCL and write the process id into it. Where trash is given the removal moves the file there
// instead (the name goes all the same, at once), so that the test can tell what was removed.
bool ClassicTake(const std::string& path, const std::string& trash = {})
{
    for (int round = 0; round < 10; ++round) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            const std::string text = PidText(getpid());
            const bool written = WriteFull(fd, text.data(), text.size());
            close(fd);
            return written;
        }
        if (errno != EEXIST) return false;
        const int in = open(path.c_str(), O_RDONLY);
        if (in < 0) {
            if (errno == ENOENT) continue;
            return false;
        }
        char bytes[64] = {};
        const ssize_t n = read(in, bytes, sizeof bytes - 1);
        close(in);
        if (n < 0) return false;
        const long pid = std::strtol(bytes, nullptr, 10);
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return false;  // held
        if (trash.empty()) {
            unlink(path.c_str());
        } else {
            rename(path.c_str(), (trash + "/" + std::to_string(getpid()) + "." + std::to_string(round)).c_str());
        }
    }
    return false;
}

// A program like H or N, acting when the test tells it: 'T' takes the lock the classic way, 'R'
// gives it up as such programs do (removes the file when it names this process), 'U' removes
// whatever is at the name. It ends when the test lets it go.
class ClassicProgram {
public:
    explicit ClassicProgram(const std::string& path)
        : m_worker([path](int in, int out) {
              char command;
              while (ReadFull(in, &command, 1)) {
                  char result = 0;
                  if (command == 'T') {
                      result = ClassicTake(path) ? 1 : 0;
                  } else if (command == 'R') {
                      result = ReadFile(path) == PidText(getpid()) && unlink(path.c_str()) == 0 ? 1 : 0;
                  } else if (command == 'U') {
                      result = unlink(path.c_str()) == 0 ? 1 : 0;
                  }
                  if (!WriteFull(out, &result, 1)) return;
              }
          })
    {}

    pid_t Pid() const { return m_worker.Pid(); }
    bool Take() { return Ask('T'); }
    bool Release() { return Ask('R'); }
    bool RemoveTheName() { return Ask('U'); }
    void End() { m_worker.End(); }

private:
    bool Ask(char command)
    {
        char result = 0;
        EXPECT_TRUE(m_worker.Send(command) && m_worker.Receive(&result, 1)) << "the program did not answer";
        return result == 1;
    }

    Worker m_worker;
};

// What a taker of ours tells the test: a step it is held at, or how its take ended.
struct Report {
    char kind = 0;  // 's': held at step; 't': the take ended; 'd': released
    int step = 0;
    int result = -1;
    pid_t holder = 0;
    int holderError = 0;
    int error = 0;
    bool cannotTakeOver = false;
};

int g_reportIn = -1;
int g_reportOut = -1;

// The step hook in the taker's process: it tells the test where it is and waits for its word.
void HoldAtStep(TakeStep step, const std::string&)
{
    Report report;
    report.kind = 's';
    report.step = static_cast<int>(step);
    char go = 0;
    if (!WriteFull(g_reportOut, &report, sizeof report) || !ReadFull(g_reportIn, &go, 1)) _exit(3);
}

// Our taker in a child process: it takes the lock file at once, held at every step until the test
// lets it go on; then it holds what it took until it is told to give it up ('r') or to end
// without doing so ('x').
class OurTaker {
public:
    explicit OurTaker(const std::string& path)
        : m_worker([path](int in, int out) {
              g_reportIn = in;
              g_reportOut = out;
              serial::SetLockFileStepHook(HoldAtStep);
              LockFile lock;
              Report report;
              report.kind = 't';
              report.result = static_cast<int>(lock.Take(path));
              report.holder = lock.Holder().pid;
              report.holderError = lock.Holder().error;
              report.cannotTakeOver = lock.Holder().cannotTakeOver;
              report.error = lock.Error();
              if (!WriteFull(out, &report, sizeof report)) _exit(3);
              char command = 0;
              if (!ReadFull(in, &command, 1) || command != 'r') _exit(0);
              lock.Release();
              report.kind = 'd';
              WriteFull(out, &report, sizeof report);
              _exit(0);
          })
    {}

    pid_t Pid() const { return m_worker.Pid(); }

    // Lets it go on until it is held at step (true), or until what it does now is done (false;
    // Done() tells how its take ended).
    bool RunTo(TakeStep step)
    {
        for (;;) {
            if (m_held && !m_worker.Send('c')) return false;
            m_held = false;
            Report report;
            if (!m_worker.Receive(&report, sizeof report)) {
                ADD_FAILURE() << "our taker did not report";
                return false;
            }
            if (report.kind != 's') {
                m_done = report;
                return false;
            }
            m_held = true;
            if (report.step == static_cast<int>(step)) return true;
        }
    }
    // Lets its take end: how it ended.
    Report Finish()
    {
        while (RunTo(static_cast<TakeStep>(-1))) {}
        return m_done;
    }
    // After its take: gives up what it took, held at step on the way when it gets there.
    bool ReleaseTo(TakeStep step)
    {
        if (!m_worker.Send('r')) return false;
        return RunTo(step);
    }
    void Kill() { m_worker.Kill(); }
    // Ends without giving up what it took.
    void End()
    {
        if (!m_held) m_worker.Send('x');
        m_worker.End();
    }

private:
    Worker m_worker;
    bool m_held = false;
    Report m_done;
};

LockFile::Result ResultOf(const Report& report) { return static_cast<LockFile::Result>(report.result); }

// A stale lock file at path: it names a process that has ended.
void PutStaleLock(const std::string& path)
{
    const pid_t dead = testing_support::ReapedChildPid();
    ASSERT_GT(dead, 0);
    WriteFile(path, PidText(dead));
}

// ---- a live lock made at the stale one's name after our judging, which on ext4 often
// gets the stale file's inode number again, is never removed.

class StaleLockTakeover : public OnBothFolderKinds {};

TEST_P(StaleLockTakeover, ALiveLockMadeAfterTheJudgingIsNeverRemoved)
{
    PutStaleLock(path);
    const ino_t staleInode = Look(path).inode;
    OurTaker ours(path);
    ASSERT_TRUE(ours.RunTo(TakeStep::Judged));
    // H removes the stale file and makes its own live lock, as a terminal program does.
    ClassicProgram h(path);
    ASSERT_TRUE(h.Take());
    const Seen hers = Look(path);
    ASSERT_EQ(hers.bytes, PidText(h.Pid()));
    std::cout << "H's lock file " << (hers.inode == staleInode ? "got" : "did not get")
              << " the stale file's inode number again\n";

    const Report done = ours.Finish();
    EXPECT_EQ(ResultOf(done), LockFile::Result::Held);
    EXPECT_EQ(done.holder, h.Pid());
    EXPECT_EQ(Look(path), hers) << "H's lock file is at its name, untouched";
    EXPECT_EQ(folder->Ours(), std::vector<std::string>{}) << "nothing of ours is left";
    EXPECT_FALSE(ClassicProgram(path).Take()) << "the port is H's alone";
    ours.End();
    EXPECT_EQ(Look(path), hers);
}

// ---- while H's live lock is out of its place, the name is never free: a classic taker
// finds a live lock there at every step, and H's file comes back.

TEST_P(StaleLockTakeover, TheNameIsNeverFreeWhileALiveLockIsOutOfPlace)
{
    const struct {
        TakeStep step;
        const char* name;
    } steps[] = {
        {TakeStep::Exchanged, "H's lock taken out, not yet judged"},
        {TakeStep::CameOutHeld, "H's lock judged live, not yet put back"},
        {TakeStep::BackExchanged, "H's lock back, ours not yet removed"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        PutStaleLock(path);
        OurTaker ours(path);
        ASSERT_TRUE(ours.RunTo(TakeStep::Judged));
        ClassicProgram h(path);
        ASSERT_TRUE(h.Take());
        const Seen hers = Look(path);
        ASSERT_TRUE(ours.RunTo(s.step));

        const std::string atName = ReadFile(path);
        EXPECT_TRUE(atName == PidText(ours.Pid()) || atName == PidText(h.Pid())) << "a live lock is at the name";
        ClassicProgram n(path);
        EXPECT_FALSE(n.Take()) << "N found the name free or stale";

        const Report done = ours.Finish();
        EXPECT_EQ(ResultOf(done), LockFile::Result::Held);
        EXPECT_EQ(done.holder, h.Pid());
        EXPECT_EQ(Look(path), hers) << "H's lock file is back at its name, untouched";
        EXPECT_EQ(folder->Ours(), std::vector<std::string>{});
        EXPECT_EQ(folder->Entries(), std::vector<std::string>{kLockName});
        ours.End();
        n.End();
        h.End();
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// ---- H gives the port up while its lock file is out of place. Its file comes back
// whichever way it gives up (as most programs do, removing the file only when it names itself;
// or removing whatever is at the name, ours then): the port stays refused while H runs on (the
// safe side: a file naming a live process is never ours to remove) and is taken once H has ended.

TEST_P(StaleLockTakeover, AHolderThatLetGoMeanwhileKeepsThePortUntilItEnds)
{
    for (const bool careless : {false, true}) {
        SCOPED_TRACE(careless ? "H removes whatever is at the name" : "H removes its own file only");
        PutStaleLock(path);
        OurTaker ours(path);
        ASSERT_TRUE(ours.RunTo(TakeStep::Judged));
        auto h = std::make_unique<ClassicProgram>(path);
        ASSERT_TRUE(h->Take());
        const Seen hers = Look(path);
        ASSERT_TRUE(ours.RunTo(TakeStep::CameOutHeld));
        if (careless) {
            EXPECT_TRUE(h->RemoveTheName()) << "our lock file was at the name";
        } else {
            EXPECT_FALSE(h->Release()) << "the file at the name is not H's";
        }
        const Report done = ours.Finish();
        EXPECT_EQ(ResultOf(done), LockFile::Result::Held);
        EXPECT_EQ(done.holder, h->Pid());
        EXPECT_EQ(Look(path).bytes, hers.bytes) << "H's file is back at its name";
        EXPECT_EQ(folder->Entries(), std::vector<std::string>{kLockName});
        ours.End();

        h.reset();  // H ends
        LockFile next;
        EXPECT_EQ(next.Take(path), LockFile::Result::Taken);
        next.Release();
        EXPECT_EQ(folder->Entries(), std::vector<std::string>{});
    }
}

// ---- our taker killed at each step of its take (and the next taker killed while it sets
// things right): the next taker puts a live lock that was out of place back, removes everything
// of ours and takes a port that is free.

enum class Scene { StaleOnly, LiveLockComesIn, Release };

struct KillCase {
    const char* name;
    Scene scene;
    TakeStep killAt;
};

const KillCase kKills[] = {
    {"StaleAtJudged", Scene::StaleOnly, TakeStep::Judged},
    {"StaleAtExchanged", Scene::StaleOnly, TakeStep::Exchanged},
    {"StaleAtCameOutStale", Scene::StaleOnly, TakeStep::CameOutStale},
    {"LiveAtJudged", Scene::LiveLockComesIn, TakeStep::Judged},
    {"LiveAtExchanged", Scene::LiveLockComesIn, TakeStep::Exchanged},
    {"LiveAtCameOutHeld", Scene::LiveLockComesIn, TakeStep::CameOutHeld},
    {"LiveAtBackExchanged", Scene::LiveLockComesIn, TakeStep::BackExchanged},
    {"ReleaseAtMoved", Scene::Release, TakeStep::ReleaseMoved},
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledTaker : public ::testing::TestWithParam<std::tuple<FolderKind, KillCase>> {};

TEST_P(KilledTaker, TheNextTakerSetsThingsRight)
{
    const auto& [kind, c] = GetParam();
    const std::string base = BaseFolder(kind);
    if (base.empty()) GTEST_SKIP() << "no writable " << KindName(kind) << " folder on this machine";

    // The next taker is killed in turn where it sets right what the first left (taking it to its
    // private name; exchanging a live lock back to the name, where the name holds the first one's
    // dead lock), or not at all.
    const std::optional<TakeStep> secondKills[] = {std::nullopt, TakeStep::Claimed, TakeStep::BackExchanged};
    for (const std::optional<TakeStep>& secondKill : secondKills) {
        const bool exchangesBack =
            c.scene == Scene::LiveLockComesIn && (c.killAt == TakeStep::Exchanged || c.killAt == TakeStep::CameOutHeld);
        if (secondKill == TakeStep::BackExchanged && !exchangesBack) continue;
        SCOPED_TRACE(
            secondKill ? (*secondKill == TakeStep::Claimed ? "next killed at Claimed" : "next killed at BackExchanged")
                       : "next not killed");
        LockFolder folder(base);
        ASSERT_TRUE(folder.Ok());
        const std::string path = folder.Lock();
        std::unique_ptr<ClassicProgram> h;
        Seen hers;

        if (c.scene != Scene::Release) PutStaleLock(path);
        auto first = std::make_unique<OurTaker>(path);
        const pid_t firstPid = first->Pid();
        if (c.scene == Scene::Release) {
            ASSERT_FALSE(first->RunTo(TakeStep::Judged)) << "the name is free";
            ASSERT_TRUE(first->ReleaseTo(c.killAt));
        } else {
            ASSERT_TRUE(first->RunTo(TakeStep::Judged));
            if (c.scene == Scene::LiveLockComesIn) {
                h = std::make_unique<ClassicProgram>(path);
                ASSERT_TRUE(h->Take());
                hers = Look(path);
            }
            if (c.killAt != TakeStep::Judged) {
                ASSERT_TRUE(first->RunTo(c.killAt));
            }
        }
        first->Kill();
        // What a kill leaves: the lock file and one private file of the killed taker, nothing else.
        for (const std::string& entry : folder.Entries()) {
            EXPECT_TRUE(entry == kLockName ||
                        entry == ".qel-" + std::string(kLockName) + "." + std::to_string(firstPid))
                << entry;
        }

        if (secondKill) {
            OurTaker second(path);
            ASSERT_TRUE(second.RunTo(*secondKill)) << "the next taker did not get to the step";
            second.Kill();
        }

        // The next opener judges the lock file before it opens the device: a live lock that was
        // out of place is back at its name by then.
        serial::SetRightLeftovers(path);
        const LockFileCheck judged = serial::CheckLockFile(path);
        LockFile next;
        const LockFile::Result result = next.Take(path);
        if (c.scene == Scene::LiveLockComesIn) {
            EXPECT_EQ(judged.state, LockFileCheck::State::Held);
            EXPECT_EQ(judged.pid, h->Pid());
            EXPECT_EQ(result, LockFile::Result::Held);
            EXPECT_EQ(next.Holder().pid, h->Pid());
            EXPECT_EQ(Look(path), hers) << "H's own file, untouched, at its name";
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{kLockName}) << "nothing of ours is left";
        } else {
            EXPECT_NE(judged.state, LockFileCheck::State::Held);
            EXPECT_EQ(result, LockFile::Result::Taken);
            EXPECT_EQ(ReadFile(path), PidText(getpid()));
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{kLockName}) << "nothing of ours is left";
            next.Release();
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, KilledTaker,
                         ::testing::Combine(::testing::Values(FolderKind::Ext4, FolderKind::Tmpfs),
                                            ::testing::ValuesIn(kKills)),
                         [](const ::testing::TestParamInfo<KilledTaker::ParamType>& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

// A kill while H's lock is out of place, and N takes the killed taker's lock at the name (it names
// a process that has ended) before any taker of ours comes: two programs think they hold the port
// then, which no taker can undo. H's file is not removed while H lives (the port stays N's), and
// once H has ended nothing of ours is left.
TEST_P(StaleLockTakeover, ALiveLockThatCannotGoBackStaysUntilItsProcessEnds)
{
    PutStaleLock(path);
    OurTaker ours(path);
    ASSERT_TRUE(ours.RunTo(TakeStep::Judged));
    auto h = std::make_unique<ClassicProgram>(path);
    ASSERT_TRUE(h->Take());
    const std::string hers = ReadFile(path);
    ASSERT_TRUE(ours.RunTo(TakeStep::CameOutHeld));
    ours.Kill();
    ClassicProgram n(path);
    ASSERT_TRUE(n.Take()) << "N takes the killed taker's lock, the classic way";

    LockFile next;
    EXPECT_EQ(next.Take(path), LockFile::Result::Held);
    EXPECT_EQ(next.Holder().pid, n.Pid());
    EXPECT_EQ(ReadFile(path), PidText(n.Pid())) << "N's lock stays at its name";
    const std::vector<std::string> ours1 = folder->Ours();
    ASSERT_EQ(ours1.size(), 1u) << "H's file is kept";
    EXPECT_EQ(ReadFile(folder->File(ours1[0])), hers);

    h.reset();  // H ends: its file locks nothing any more
    EXPECT_EQ(next.Take(path), LockFile::Result::Held);
    EXPECT_EQ(ReadFile(path), PidText(n.Pid()));
    EXPECT_EQ(folder->Ours(), std::vector<std::string>{}) << "nothing of ours is left";
}

INSTANTIATE_TEST_SUITE_P(Folders, StaleLockTakeover, ::testing::Values(FolderKind::Ext4, FolderKind::Tmpfs),
                         KindParamName);

// ---- what the next taker finds: leftovers of takers of ours (their private files, named with
// the device's lock file and the process of the taker) and files of other programs.

TEST_P(StaleLockTakeover, TheNextTakerSetsRightWhatTakersLeftAndNothingElse)
{
    testing_support::ChildProcess h, n, atWork;
    ASSERT_TRUE(h.Ok() && n.Ok() && atWork.Ok());
    const pid_t dead = testing_support::ReapedChildPid();
    ASSERT_GT(dead, 0);
    const std::string lock = kLockName;
    const auto privateOf = [&](pid_t pid) { return ".qel-" + lock + "." + std::to_string(pid); };
    // Another program's temporaries and other devices' files, and names that are not of our
    // pattern: never touched.
    const std::vector<std::pair<std::string, std::string>> others = {
        {"LTMP." + std::to_string(dead), PidText(dead)},
        {"LTMP.a1b2c3", ""},
        {".qel-LCK..ttyUSB1." + std::to_string(dead), PidText(h.Pid())},
        {privateOf(dead) + ".old", PidText(dead)},
        {".qel-" + lock + ".0" + std::to_string(dead), PidText(dead)},
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // besides the others'
        LockFile::Result result;
        pid_t holder;
        std::vector<std::string> stays;  // of ours: left exactly as they were
        std::string atName;              // what is at the name after the take
    } cases[] = {
        {"a dead taker's own file, the name free",
         {{privateOf(dead), PidText(dead)}},
         LockFile::Result::Taken,
         0,
         {},
         PidText(getpid())},
        {"a dead taker's unfinished file",
         {{privateOf(dead) + ".new", "    "}},
         LockFile::Result::Taken,
         0,
         {},
         PidText(getpid())},
        {"a live lock out of place, the name free",
         {{privateOf(dead), PidText(h.Pid())}},
         LockFile::Result::Held,
         h.Pid(),
         {},
         PidText(h.Pid())},
        {"a live lock out of place, the dead taker's lock at the name",
         {{privateOf(dead), PidText(h.Pid())}, {lock, PidText(dead)}},
         LockFile::Result::Held,
         h.Pid(),
         {},
         PidText(h.Pid())},
        {"a live lock out of place, another live lock at the name",
         {{privateOf(dead), PidText(h.Pid())}, {lock, PidText(n.Pid())}},
         LockFile::Result::Held,
         n.Pid(),
         {privateOf(dead)},
         PidText(n.Pid())},
        {"a taker still at work",
         {{privateOf(atWork.Pid()), PidText(h.Pid())}, {lock, PidText(atWork.Pid())}},
         LockFile::Result::Held,
         atWork.Pid(),
         {privateOf(atWork.Pid())},
         PidText(atWork.Pid())},
        // It could not go back while another live lock held the name, and its taker is still
        // running; the name is free by now: the device stays held, the file where it is.
        {"a taker's file keeping a live lock, the name free",
         {{privateOf(atWork.Pid()), PidText(h.Pid())}},
         LockFile::Result::Held,
         h.Pid(),
         {privateOf(atWork.Pid())},
         ""},
        {"a former process of our id, its own file",
         {{privateOf(getpid()), PidText(dead)}},
         LockFile::Result::Taken,
         0,
         {},
         PidText(getpid())},
        {"a former process of our id, a live lock out of place",
         {{privateOf(getpid()), PidText(h.Pid())}},
         LockFile::Result::Held,
         h.Pid(),
         {},
         PidText(h.Pid())},
        {"a stale lock and nothing of ours",
         {{lock, PidText(dead)}},
         LockFile::Result::Taken,
         0,
         {},
         PidText(getpid())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFolder folder(BaseFolder(GetParam()));
        ASSERT_TRUE(folder.Ok());
        for (const auto& [name, bytes] : others) WriteFile(folder.File(name), bytes);
        for (const auto& [name, bytes] : c.files) WriteFile(folder.File(name), bytes);
        std::vector<std::pair<std::string, Seen>> untouched;
        for (const auto& [name, bytes] : others) untouched.emplace_back(name, Look(folder.File(name)));
        for (const std::string& name : c.stays) untouched.emplace_back(name, Look(folder.File(name)));

        LockFile taker;
        EXPECT_EQ(taker.Take(folder.Lock()), c.result);
        if (c.result == LockFile::Result::Held) {
            EXPECT_EQ(taker.Holder().pid, c.holder);
        }
        EXPECT_EQ(Look(folder.Lock()).bytes, c.atName);
        for (const auto& [name, seen] : untouched) EXPECT_EQ(Look(folder.File(name)), seen) << name;
        std::vector<std::string> expected;
        if (!c.atName.empty()) expected.push_back(kLockName);
        for (const auto& [name, seen] : untouched) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.Entries(), expected);
        taker.Release();
    }
}

// Another user's taker was killed with a live lock out of place, in a folder where only a file's
// owner may move it: the next taker cannot put it back, and the device counts as held by it.
TEST_P(StaleLockTakeover, ALiveLockOutOfPlaceThatCannotBeMovedHoldsTheDevice)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user: runs as root, taking the lock as nobody";
    testing_support::ChildProcess h;
    ASSERT_TRUE(h.Ok());
    ASSERT_EQ(chmod(folder->Path().c_str(), 01777), 0);
    const pid_t dead = testing_support::ReapedChildPid();
    const std::string aside = folder->File(".qel-" + std::string(kLockName) + "." + std::to_string(dead));
    WriteFile(aside, PidText(h.Pid()));
    const Seen hers = Look(aside);
    const std::optional<std::string> said = testing_support::AsAnotherUser([&] {
        const LockFileCheck outOfPlace = serial::SetRightLeftovers(path);
        LockFile lock;
        const LockFile::Result result = lock.Take(path);
        return std::to_string(outOfPlace.pid) + "|" + std::to_string(static_cast<int>(result)) + "|" +
               std::to_string(lock.Holder().pid);
    });
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, std::to_string(h.Pid()) + "|" + std::to_string(static_cast<int>(LockFile::Result::Held)) + "|" +
                         std::to_string(h.Pid()));
    EXPECT_EQ(Look(aside), hers);
    EXPECT_EQ(folder->Entries(), std::vector<std::string>{aside.substr(aside.rfind('/') + 1)})
        << "the name stays free, nothing else is made";
}

// A live lock that a killed taker left out of place goes back with the very file (so its program,
// which may keep it open, still finds its own file at the name).
TEST_P(StaleLockTakeover, ALiveLockGoesBackAsTheVeryFile)
{
    testing_support::ChildProcess h;
    ASSERT_TRUE(h.Ok());
    const pid_t dead = testing_support::ReapedChildPid();
    const std::string aside = folder->File(".qel-" + std::string(kLockName) + "." + std::to_string(dead));
    WriteFile(aside, PidText(h.Pid()));
    const Seen hers = Look(aside);
    serial::SetRightLeftovers(path);
    EXPECT_EQ(Look(path), hers);
    EXPECT_EQ(folder->Entries(), std::vector<std::string>{kLockName});
}

// ---- a folder that cannot exchange two files in one step: the stale lock is left as it is and
// the port refused, with the reason; a free name is still taken.

// Makes the system call `number` fail with `error` in this process from now on (only where its
// third argument has the bit `flag`, when one is given), as a kernel or a file system without
// what it asks for answers; false where that cannot be arranged.
bool SystemCallFailsWith(long number, std::uint32_t flag, int error)
{
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // The low half of the argument comes first on these little-endian machines.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flag == 0 ? ~0U : flag),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, static_cast<std::uint8_t>(flag == 0 ? 0 : 1), 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

bool RenameExchangeFailsWith(int error) { return SystemCallFailsWith(__NR_renameat2, 0, error); }

TEST_P(StaleLockTakeover, WithoutTheExchangeAStaleLockIsLeftAndThePortRefused)
{
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(error));
        PutStaleLock(path);
        const Seen stale = Look(path);
        testing_support::ReportingChild child([&] {
            if (!RenameExchangeFailsWith(error)) return std::string("no filter");
            LockFile lock;
            const LockFile::Result result = lock.Take(path);
            std::string said = std::to_string(static_cast<int>(result)) + "|" +
                               std::to_string(lock.Holder().cannotTakeOver) + "|" +
                               std::to_string(lock.Holder().error) + "|" + lock.Holder().Describe(path) + "|" +
                               (Look(path) == stale ? "left as it was" : "changed") + "|";
            // The name free: taken all the same.
            unlink(path.c_str());
            said += std::to_string(static_cast<int>(lock.Take(path)));
            lock.Release();
            return said;
        });
        const std::optional<std::string> said = child.Wait();
        ASSERT_TRUE(said);
        if (*said == "no filter") GTEST_SKIP() << "no system-call filter on this machine";
        const auto expected = [&](int seen) {
            return std::to_string(static_cast<int>(LockFile::Result::Held)) + "|1|" + std::to_string(seen) +
                   "|the lock file " + path + " is stale, but its folder cannot exchange it for ours in one step (" +
                   std::strerror(seen) + "): it counts as held|left as it was|" +
                   std::to_string(static_cast<int>(LockFile::Result::Taken));
        };
        // The C library's wrapper tells a kernel without the call as EINVAL.
        EXPECT_TRUE(*said == expected(error) || (error == ENOSYS && *said == expected(EINVAL))) << *said;
        EXPECT_EQ(folder->Entries(), std::vector<std::string>{}) << "the free name's lock was given up, nothing left";
    }
}

// ---- races: our takers and classic takers let loose on one lock file at once, each after a delay
// of its own of 0-400 microseconds, round after round. The classic way is unsafe among its own
// kind (two may judge one stale file, and the later one removes the other's fresh lock); so that
// what our takers do can be told apart, a classic taker here moves what it removes into a trash
// folder of the test (the name goes at once all the same). Each round ends with every taker still
// alive: a lock file of a taker that took must be at the name or in the trash; two takers that
// took can only be the classic way's doing (a live lock in the trash); and once our takers have
// given their locks up and ended, nothing of ours is left.

struct RaceOutcome {
    pid_t pid = 0;
    bool ours = false;
    bool took = false;
    bool liveCameOut = false;  // ours: a live lock came out of its exchange and went back
};

// In a racer of ours: whether a live lock came out of its exchange.
bool g_liveCameOut = false;

void NoteStep(TakeStep step, const std::string&)
{
    if (step == TakeStep::CameOutHeld) g_liveCameOut = true;
}

// One taker of a round: waits until the round starts (its barrier closes), waits its delay and
// takes; reports; holds until the round ends; then ours give their locks up.
class Racer {
public:
    Racer(int barrier, const std::string& path, const std::string& trash, bool ours, int delayMicroseconds)
        : m_ours(ours),
          m_worker(
              [=](int in, int out) {
                  char none;
                  while (read(barrier, &none, 1) < 0 && errno == EINTR) {}
                  close(barrier);
                  timespec start{};
                  clock_gettime(CLOCK_MONOTONIC, &start);
                  for (;;) {
                      timespec now{};
                      clock_gettime(CLOCK_MONOTONIC, &now);
                      if ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 >=
                          delayMicroseconds)
                          break;
                  }
                  LockFile lock;
                  serial::SetLockFileStepHook(NoteStep);
                  char took = ours ? (lock.Take(path) == LockFile::Result::Taken ? 1 : 0) : ClassicTake(path, trash);
                  if (g_liveCameOut) took |= 2;
                  if (!WriteFull(out, &took, 1)) _exit(3);
                  char end;
                  ReadFull(in, &end, 1);
                  if (ours) lock.Release();
                  _exit(0);
              },
              barrier)
    {}

    RaceOutcome Outcome()
    {
        RaceOutcome outcome{m_worker.Pid(), m_ours, false};
        char took = 0;
        EXPECT_TRUE(m_worker.Receive(&took, 1)) << "a racer did not report";
        outcome.took = (took & 1) != 0;
        outcome.liveCameOut = (took & 2) != 0;
        return outcome;
    }
    void End() { m_worker.End(); }

private:
    // A worker that also keeps the round's barrier.
    class BarrierWorker {
    public:
        BarrierWorker(const std::function<void(int, int)>& body, int barrier)
        {
            int toChild[2], fromChild[2];
            if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
            m_pid = fork();
            if (m_pid == 0) {
                KeepOnly({toChild[0], fromChild[1], barrier});
                body(toChild[0], fromChild[1]);
                _exit(0);
            }
            close(toChild[0]);
            close(fromChild[1]);
            m_in = fromChild[0];
            m_out = toChild[1];
        }
        ~BarrierWorker() { End(); }
        pid_t Pid() const { return m_pid; }
        bool Receive(void* data, std::size_t size) { return m_in >= 0 && Readable(m_in) && ReadFull(m_in, data, size); }
        void End()
        {
            if (m_out >= 0) close(m_out);
            m_out = -1;
            if (m_pid > 0) waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            if (m_in >= 0) close(m_in);
            m_in = -1;
        }

    private:
        pid_t m_pid = -1;
        int m_in = -1;
        int m_out = -1;
    };

    bool m_ours;
    BarrierWorker m_worker;
};

class LockRace : public OnBothFolderKinds {};

TEST_P(LockRace, OurTakersNeverRemoveNorDisplaceALiveLock)
{
    const struct {
        const char* name;
        bool staleAtStart;
        int ours;
        int classics;
    } rows[] = {
        {"one of ours and a classic taker, a stale lock", true, 1, 1},
        {"one of ours and a classic taker, the name free", false, 1, 1},
        {"one of ours and two classic takers, a stale lock", true, 1, 2},
        {"two of ours and a classic taker, a stale lock", true, 2, 1},
    };
    // A take of ours syncs its file and the folder, which on a disk's file system takes a few
    // milliseconds: fewer rounds there.
    const int kRounds = GetParam() == FolderKind::Ext4 ? 32 : 48;
    const std::string base = BaseFolder(GetParam());
    // Our take syncs its file to disk before it names it, which takes a while on a disk's file
    // system: in half the rounds the classic takers act at once, in the other half about when a
    // take of ours here has got past its syncing, so that they meet its every step, one round or
    // another.
    std::vector<long> takes;
    for (int i = 0; i < 5; ++i) {
        LockFolder sample(base);
        ASSERT_TRUE(sample.Ok());
        PutStaleLock(sample.Lock());
        timespec start{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        LockFile lock;
        ASSERT_EQ(lock.Take(sample.Lock()), LockFile::Result::Taken);
        clock_gettime(CLOCK_MONOTONIC, &end);
        takes.push_back((end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000);
    }
    std::sort(takes.begin(), takes.end());
    const int takeMicroseconds = static_cast<int>(std::min(takes[takes.size() / 2], 20000L));
    std::mt19937 random(29);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int oursTook = 0, classicTook = 0, liveCameOut = 0, twoHolders = 0, unexplainedTwo = 0, lostLive = 0,
            leftOfOurs = 0, keptAsideLive = 0;
        for (int round = 0; round < kRounds; ++round) {
            LockFolder lockFolder(base), trash(base);
            ASSERT_TRUE(lockFolder.Ok() && trash.Ok());
            const std::string lock = lockFolder.Lock();
            if (row.staleAtStart) PutStaleLock(lock);
            int barrier[2];
            ASSERT_EQ(pipe(barrier), 0);
            std::vector<std::unique_ptr<Racer>> racers;
            std::uniform_int_distribution<int> delay(0, 400);
            const int later = round % 2 == 0 ? 0 : std::max(0, takeMicroseconds - 200);
            for (int i = 0; i < row.ours + row.classics; ++i) {
                const bool ours = i < row.ours;
                racers.push_back(
                    std::make_unique<Racer>(barrier[0], lock, trash.Path(), ours, delay(random) + (ours ? 0 : later)));
            }
            close(barrier[0]);
            close(barrier[1]);  // go

            std::vector<RaceOutcome> outcomes;
            for (auto& racer : racers) outcomes.push_back(racer->Outcome());
            // Every taker is still alive here: what each one holds is checked against the folder.
            const std::string atName = ReadFile(lock);
            std::set<std::string> racersLocks, trashed, keptAside;
            for (const RaceOutcome& o : outcomes) racersLocks.insert(PidText(o.pid));
            for (const std::string& name : trash.Entries()) trashed.insert(ReadFile(trash.File(name)));
            for (const std::string& name : lockFolder.Ours()) keptAside.insert(ReadFile(lockFolder.File(name)));
            // A classic taker removed a live lock: one of a racer, all of them alive.
            const bool liveTrashed = std::any_of(trashed.begin(), trashed.end(), [&](const std::string& bytes) {
                return racersLocks.count(bytes) != 0;
            });
            int holders = 0;
            for (const RaceOutcome& o : outcomes) {
                liveCameOut += o.liveCameOut ? 1 : 0;
                if (!o.took) continue;
                ++holders;
                (o.ours ? oursTook : classicTook)++;
                const std::string mine = PidText(o.pid);
                // Its lock is at the name; or a classic taker removed it; or a classic taker
                // removed the lock of ours that stood at the name while it was out of place
                // (where the classic one would have removed it), and it is kept aside: the
                // classic taker holds the name now.
                if (atName == mine || trashed.count(mine) != 0 || (keptAside.count(mine) != 0 && liveTrashed)) continue;
                ++lostLive;
                ADD_FAILURE() << "round " << round << ": the live lock of " << (o.ours ? "our" : "a classic")
                              << " taker is neither at the name nor removed by a classic taker; at the name: \""
                              << atName << "\"";
            }
            for (const std::string& bytes : keptAside) {
                if (racersLocks.count(bytes) != 0 && liveTrashed) {
                    ++keptAsideLive;
                } else {
                    ++leftOfOurs;
                    ADD_FAILURE() << "round " << round << ": our taker left \"" << bytes << "\" behind";
                }
            }
            if (holders > 1) {
                ++twoHolders;
                if (!liveTrashed) {
                    ++unexplainedTwo;
                    ADD_FAILURE() << "round " << round << ": " << holders
                                  << " takers hold the port and no classic taker removed a live lock";
                }
            }
            for (auto& racer : racers) racer->End();
            // The next taker of ours sets right what is left.
            serial::SetRightLeftovers(lock);
            if (!lockFolder.Ours().empty()) {
                ++leftOfOurs;
                ADD_FAILURE() << "round " << round << ": left of ours after the next taker: " << lockFolder.Ours()[0];
            }
        }
        std::cout << KindName(GetParam()) << ", " << row.name << ": " << kRounds << " rounds (a take of ours "
                  << takeMicroseconds << " us here), ours took " << oursTook << " (a live lock came out and went back "
                  << liveCameOut << " times), classic takers took " << classicTook << ", two holders " << twoHolders
                  << " (by the classic way's removal of a live lock " << twoHolders - unexplainedTwo
                  << "), a live lock kept aside after a classic taker removed ours in its place " << keptAsideLive
                  << "\n";
        EXPECT_EQ(unexplainedTwo, 0);
        EXPECT_EQ(lostLive, 0);
        EXPECT_EQ(leftOfOurs, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, LockRace, ::testing::Values(FolderKind::Ext4, FolderKind::Tmpfs), KindParamName);

// A folder that makes no file without a name (O_TMPFILE): our lock file is made under its
// unfinished private name, written and synced there, and linked to the name or exchanged into it;
// nothing of it is left.
TEST_P(StaleLockTakeover, WithoutUnnamedFilesTheLockIsMadeUnderItsUnfinishedName)
{
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale lock at the name" : "the name free");
        if (stale) PutStaleLock(path);
        testing_support::ReportingChild child([&] {
            // __O_TMPFILE: the bit of O_TMPFILE that O_DIRECTORY does not have.
            if (!SystemCallFailsWith(__NR_openat, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP))
                return std::string("no filter");
            const int unnamed = open(folder->Path().c_str(), O_TMPFILE | O_WRONLY, 0644);
            if (unnamed >= 0 || errno != EOPNOTSUPP) return std::string("the folder still makes unnamed files");
            LockFile lock;
            const LockFile::Result result = lock.Take(path);
            std::string said = std::to_string(static_cast<int>(result)) + "|" +
                               (ReadFile(path) == PidText(getpid()) ? "ours" : ReadFile(path)) + "|";
            for (const std::string& name : folder->Entries()) said += name + ",";
            lock.Release();
            return said;
        });
        const std::optional<std::string> said = child.Wait();
        ASSERT_TRUE(said);
        if (*said == "no filter") GTEST_SKIP() << "no system-call filter on this machine";
        EXPECT_EQ(*said, std::to_string(static_cast<int>(LockFile::Result::Taken)) + "|ours|" + kLockName + ",");
        EXPECT_EQ(folder->Entries(), std::vector<std::string>{});
    }
}

}  // namespace
