#include "serial/lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/file_system.h"

namespace serial {

namespace {

// The most of a lock file that is read: a process id and what programs write after it.
constexpr std::size_t kReadLimit = 64;
// Beyond this a number only grows further past every process id.
constexpr long long kNumberBound = 1000000000000LL;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string LockFileName(const std::string& devicePath)
{
    std::string path = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    const std::string dev = "/dev/";
    if (path.compare(0, dev.size(), dev) != 0 || path.size() == dev.size()) return {};
    std::string name = path.substr(dev.size());
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

long long LockFileNumber(std::string_view bytes)
{
    // A binary id fills 4 bytes in host order. A process id is below 2^22, so one of its bytes is
    // 0, and no text lock holds a NUL: a 4-byte file with a NUL is binary, also when its first
    // byte happens to be a digit or a blank (process 22320 is the bytes "0W\0\0").
    const auto binary = [&] {
        std::int32_t id = 0;
        std::memcpy(&id, bytes.data(), sizeof id);
        return static_cast<long long>(id);
    };
    if (bytes.size() == 4 && bytes.find('\0') != std::string_view::npos) return binary();
    std::size_t at = 0;
    while (at < bytes.size() && IsBlank(bytes[at])) ++at;
    if (at < bytes.size() && IsDigit(bytes[at])) {
        long long number = 0;
        for (; at < bytes.size() && IsDigit(bytes[at]); ++at) {
            number = std::min(number * 10 + (bytes[at] - '0'), kNumberBound);
        }
        return number;
    }
    if (bytes.size() == 4) return binary();
    return -1;
}

std::string LockFileCheck::Describe(const std::string& path) const
{
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(pid));
    switch (state) {
    case State::Absent: return "no lock file " + path;
    case State::Stale: return "the lock file " + path + " is stale";
    case State::Ours: return "the lock file " + path + " names this process";
    case State::Held: break;
    }
    if (cannotTakeOver) {
        return "the lock file " + path + " is stale, but its folder cannot exchange it for ours in one step (" +
               core::ErrorText(error) + "): it counts as held";
    }
    if (pid > 0) return std::string("held by process ") + pidText + " (lock file " + path + ")";
    if (error == ELOOP)
        return "the lock file " + path + " is a symbolic link, which is not followed: it counts as held";
    if (error != 0) {
        return "the lock file " + path + " cannot be read (" + core::ErrorText(error) + "): it counts as held";
    }
    return "the lock file " + path + " is not a regular file: it counts as held";
}

LockFileCheck CheckLockFile(const std::string& path)
{
    using State = LockFileCheck::State;
    LockFileCheck check;
    // Not followed when it is a link, and never waited on (a FIFO, a device).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return check;
        check.state = State::Held;
        check.error = errno;
        return check;
    }
    struct stat info {};
    char bytes[kReadLimit];
    std::size_t got = 0;
    int error = 0;
    bool regular = false;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        regular = true;
        while (got < sizeof bytes) {
            const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    }
    ::close(fd);
    if (error != 0 || !regular) {
        check.state = State::Held;
        check.error = error;
        return check;
    }

    const long long number = LockFileNumber(std::string_view(bytes, got));
    if (number <= 0 || number > INT_MAX) {
        check.state = State::Stale;
        return check;
    }
    check.pid = static_cast<pid_t>(number);
    if (check.pid == ::getpid()) {
        check.state = State::Ours;
    } else if (::kill(check.pid, 0) != 0 && errno == ESRCH) {
        check.state = State::Stale;
    } else {
        // Alive, or not ours to signal (EPERM): alive all the same.
        check.state = State::Held;
    }
    return check;
}

namespace {

void (*g_judgedHook)(const std::string&) = nullptr;
void (*g_stepHook)(TakeStep, const std::string&) = nullptr;

void Step(TakeStep step, const std::string& path)
{
    if (step == TakeStep::Judged && g_judgedHook != nullptr) g_judgedHook(path);
    if (g_stepHook != nullptr) g_stepHook(step, path);
}

// One take, release or setting right at a time in this process: they share its private names.
std::mutex g_takeMutex;

// Our takers of one folder's lock files move files about one at a time, also in different
// processes: each holds an exclusive flock of the lock folder meanwhile (a killed one's goes with
// it). Else one taker putting a live lock back could find another taker's lock at the name for a
// moment, a lock that is only passing through, and leave the live one out of place. Other
// programs do not lock the folder; should one keep it locked, our taker goes on without it after
// a while.
class FolderInTurn {
public:
    explicit FolderInTurn(const std::string& folder)
    {
        constexpr int kTries = 2000;
        constexpr int kWaitMicroseconds = 1000;
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) return;
        for (int i = 0; i < kTries; ++i) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::usleep(kWaitMicroseconds);
        }
        std::fprintf(stderr, "Note: the lock folder %s stays locked by another process: going on without waiting\n",
                     folder.c_str());
    }
    ~FolderInTurn()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderInTurn(const FolderInTurn&) = delete;
    FolderInTurn& operator=(const FolderInTurn&) = delete;

private:
    int m_fd = -1;
};

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// renameat2 within the lock folder; 0 or the errno. The system call itself where the C library
// has no wrapper for it.
int Rename2(const std::string& from, const std::string& to, unsigned flags)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    const int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
#elif defined(SYS_renameat2)
    const int result = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
#else
    errno = ENOSYS;
    const int result = -1;
#endif
    return result == 0 ? 0 : errno;
}

// The answers of a system or a file system that has no such renaming.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool SameFile(const struct stat& info, dev_t device, ino_t inode)
{
    return info.st_dev == device && info.st_ino == inode;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat one {};
    struct stat other {};
    return ::lstat(a.c_str(), &one) == 0 && ::lstat(b.c_str(), &other) == 0 &&
           SameFile(one, other.st_dev, other.st_ino);
}

void SyncFolderNoted(const std::string& folder)
{
    // The names on disk as well; a folder that cannot be synced is only noted.
    if (const int synced = core::SyncFolder(folder)) {
        std::fprintf(stderr, "Note: the lock folder %s was not synced: %s\n", folder.c_str(),
                     core::ErrorText(synced).c_str());
    }
}

// A lock file's names: its own, and the private names of a taker of it.
struct LockNames {
    explicit LockNames(const std::string& lockPath) : path(lockPath)
    {
        const std::size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // ".qel-<name>.<pid>": the taker's finished lock file before the exchange, what came out of
    // the name after it.
    std::string PrivateEntry(pid_t pid) const { return ".qel-" + name + "." + std::to_string(pid); }
    std::string Private(pid_t pid) const { return folder + "/" + PrivateEntry(pid); }
    // ".qel-<name>.<pid>.new": the taker's lock file while it is written, where the folder makes
    // no file without a name.
    std::string Unfinished(pid_t pid) const { return Private(pid) + ".new"; }

    // Whether a folder entry is one of a taker's private files of this lock file: its process and
    // whether it is the unfinished one.
    bool IsPrivate(const std::string& entry, pid_t& pid, bool& unfinished) const
    {
        const std::string prefix = ".qel-" + name + ".";
        if (entry.compare(0, prefix.size(), prefix) != 0) return false;
        std::string rest = entry.substr(prefix.size());
        unfinished = rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".new") == 0;
        if (unfinished) rest.resize(rest.size() - 4);
        if (rest.empty() || rest.size() > 9 || rest[0] == '0') return false;
        for (const char c : rest) {
            if (!IsDigit(c)) return false;
        }
        pid = static_cast<pid_t>(std::stol(rest));
        return true;
    }

    std::string path;
    std::string folder;
    std::string name;
};

// Our finished lock file before it has its place: written whole and synced to disk, without a
// name (O_TMPFILE) or, where the folder makes no such file, under our unfinished name. Naming it
// links it, which fails with EEXIST when the name is taken. The unfinished name goes with it.
class MadeLock {
public:
    MadeLock(const LockNames& names, const char* content, std::size_t length)
        : m_unfinished(names.Unfinished(::getpid())), m_content(content), m_length(length)
    {
        const int fd = ::open(names.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_error = MakeNamed();
            return;
        }
        m_error = Fill(fd);
        if (m_error == 0) {
            m_fd = fd;
        } else {
            ::close(fd);
        }
    }
    ~MadeLock()
    {
        if (m_fd >= 0) ::close(m_fd);
        if (m_named) ::unlink(m_unfinished.c_str());
    }
    MadeLock(const MadeLock&) = delete;
    MadeLock& operator=(const MadeLock&) = delete;

    // 0 when the file is made, else the errno.
    int Error() const { return m_error; }
    const struct stat& Identity() const { return m_identity; }

    // 0 or the errno (EEXIST: the name is taken).
    int Link(const std::string& to)
    {
        if (m_fd >= 0) {
            const int error = core::NameOpenFile(m_fd, to);
            if (error != ENOENT) return error;
            // It cannot be named from its descriptor here: made again the named way, which says
            // what is wrong when something is.
            ::close(m_fd);
            m_fd = -1;
            if (const int made = MakeNamed()) return made;
        }
        return ::link(m_unfinished.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

private:
    // Readable by every serial program, whatever the umask; the content whole and on disk; its
    // identity.
    int Fill(int fd)
    {
        if (::fchmod(fd, 0644) != 0) return errno;
        if (const int error = core::WriteAll(fd, m_content, m_length)) return error;
        while (::fsync(fd) != 0) {
            if (errno != EINTR) return errno;
        }
        return ::fstat(fd, &m_identity) == 0 ? 0 : errno;
    }

    int MakeNamed()
    {
        // A file left at our unfinished name is a former process's of our id, never named.
        ::unlink(m_unfinished.c_str());
        const int fd = ::open(m_unfinished.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        m_named = true;
        const int error = Fill(fd);
        ::close(fd);
        return error;
    }

    std::string m_unfinished;
    const char* m_content;
    std::size_t m_length;
    int m_fd = -1;
    bool m_named = false;
    int m_error = 0;
    struct stat m_identity {};
};

// Judges a file taken off the lock file's name. An empty file may be a lock another program has
// just made (with O_EXCL) and not yet written its process id into: its id lands in the file
// wherever the file is by then. So an empty one is judged stale only when it stays empty for a
// while. Its size is looked at before it is read: what is read then holds at least as much.
LockFileCheck JudgeTakenOff(const std::string& path)
{
    constexpr int kWaits = 100;
    constexpr int kWaitMicroseconds = 1000;
    for (int wait = 0;; ++wait) {
        struct stat info {};
        const bool empty = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
        const LockFileCheck check = CheckLockFile(path);
        if (check.state != LockFileCheck::State::Stale || !empty || wait == kWaits) return check;
        ::usleep(kWaitMicroseconds);
    }
}

// What became of a live lock file that is to go back to its name.
enum class PutBack {
    Done,   // it is at its name, or it is gone (it was no live lock after all: removed)
    Stays,  // another live lock holds the name: it stays where it is
};

// Puts the file at `aside` (a private name of ours) back to the lock file's name when it is a live
// lock; removes it when it is not. The name is never freed on the way and no live lock is ever
// removed: the file is renamed to the name only while the name is free, exchanged with the file
// at the name only while that one is stale (or names this process), and what comes out of the
// exchange is judged by its content in its turn: a live lock that came to the name after the
// judging goes back at once.
PutBack PutLiveLockBack(const LockNames& names, const std::string& aside)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Two names of one file (a link that was not undone): the one at the name stays.
        if (SameFile(aside, names.path)) {
            ::unlink(aside.c_str());
            return PutBack::Done;
        }
        const LockFileCheck file = JudgeTakenOff(aside);
        if (file.state == LockFileCheck::State::Absent) return PutBack::Done;
        if (file.state != LockFileCheck::State::Held) {
            ::unlink(aside.c_str());
            return PutBack::Done;
        }
        int error = Rename2(aside, names.path, RENAME_NOREPLACE);
        if (Unsupported(error)) {
            error = ::link(aside.c_str(), names.path.c_str()) == 0 ? 0 : errno;
            if (error == 0) ::unlink(aside.c_str());
        }
        if (error == 0) return PutBack::Done;
        if (error != EEXIST) return PutBack::Stays;
        const LockFileCheck atName = CheckLockFile(names.path);
        if (atName.state == LockFileCheck::State::Held) return PutBack::Stays;
        if (atName.state == LockFileCheck::State::Absent) continue;
        error = Rename2(aside, names.path, RENAME_EXCHANGE);
        if (error == ENOENT) continue;
        if (error != 0) return PutBack::Stays;
        Step(TakeStep::BackExchanged, names.path);
        if (JudgeTakenOff(aside).state == LockFileCheck::State::Held) {
            // A live lock came to the name after it was judged: back to its name with it at once.
            // What is aside then is judged again.
            Rename2(aside, names.path, RENAME_EXCHANGE);
            continue;
        }
        ::unlink(aside.c_str());
        return PutBack::Done;
    }
    return PutBack::Stays;
}

// The private files of takers of this lock file in its folder: entry, process, unfinished.
struct Leftover {
    std::string entry;
    pid_t pid;
    bool unfinished;
};

std::vector<Leftover> FindLeftovers(const LockNames& names)
{
    std::vector<Leftover> found;
    DIR* dir = ::opendir(names.folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        Leftover leftover{entry->d_name, 0, false};
        if (names.IsPrivate(leftover.entry, leftover.pid, leftover.unfinished)) found.push_back(leftover);
    }
    ::closedir(dir);
    // This process's own first: its private name is where the others are set right.
    const pid_t self = ::getpid();
    std::stable_partition(found.begin(), found.end(), [self](const Leftover& l) { return l.pid == self; });
    return found;
}

// SetRightLeftovers, in turn; whether anything was changed (in changed). This process's own
// unfinished file is kept when it is being made.
LockFileCheck SetRightLeftoversInTurn(const LockNames& names, bool keepOwnUnfinished, bool& changed)
{
    const pid_t self = ::getpid();
    const std::string ours = names.Private(self);
    changed = false;
    for (const Leftover& leftover : FindLeftovers(names)) {
        const bool own = leftover.pid == self;
        // A taker still at work: its files are its own.
        if (!own && Alive(leftover.pid)) continue;
        const std::string at = names.folder + "/" + leftover.entry;
        if (leftover.unfinished) {
            // Never named as the lock file: nothing of another program's is in it.
            if (!(own && keepOwnUnfinished)) changed |= ::unlink(at.c_str()) == 0;
            continue;
        }
        if (!own) {
            // Taken to our private name first, so that of two setting it right only one does.
            if (Rename2(at, ours, RENAME_NOREPLACE) != 0) continue;
            Step(TakeStep::Claimed, names.path);
            if (Alive(leftover.pid)) {
                // Its process id was given to a new process meanwhile, which may be a taker.
                Rename2(ours, at, RENAME_NOREPLACE);
                continue;
            }
        }
        changed = true;
        // One that cannot go back yet goes back where it was found, for a later taker to try again.
        if (PutLiveLockBack(names, ours) == PutBack::Stays && !own) Rename2(ours, at, RENAME_NOREPLACE);
    }
    // What stays out of place (another user's file we may not move, one that could not go back,
    // a taker's at work): a live lock of another process than its taker's holds the device.
    for (const Leftover& leftover : FindLeftovers(names)) {
        if (leftover.unfinished) continue;
        const LockFileCheck check = CheckLockFile(names.folder + "/" + leftover.entry);
        if (check.state == LockFileCheck::State::Held && check.pid != leftover.pid) return check;
    }
    return LockFileCheck();
}

// The errno of removing a file, or 0.
int Unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace

void SetLockFileJudgedHook(void (*hook)(const std::string& path)) { g_judgedHook = hook; }

void SetLockFileStepHook(void (*hook)(TakeStep step, const std::string& path)) { g_stepHook = hook; }

LockFileCheck SetRightLeftovers(const std::string& path)
{
    std::lock_guard<std::mutex> inProcess(g_takeMutex);
    const LockNames names(path);
    bool changed = false;
    LockFileCheck outOfPlace;
    {
        const FolderInTurn inTurn(names.folder);
        outOfPlace = SetRightLeftoversInTurn(names, false, changed);
    }
    if (changed) SyncFolderNoted(names.folder);
    return outOfPlace;
}

LockFile::~LockFile() { Release(); }

LockFile::Result LockFile::Take(const std::string& path)
{
    Release();
    m_holder = LockFileCheck();
    m_error = 0;
    std::lock_guard<std::mutex> inProcess(g_takeMutex);
    const LockNames names(path);

    char content[16];
    const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    MadeLock made(names, content, static_cast<std::size_t>(length));
    if (made.Error() != 0) {
        m_error = made.Error();
        return Result::NotMade;
    }
    const std::string ours = names.Private(::getpid());
    // The take itself, in turn with our other takers of the folder's lock files.
    const auto take = [&]() -> Result {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int error = made.Link(path);
            if (error == 0) return Result::Taken;
            if (error != EEXIST) {
                m_error = error;
                return Result::NotMade;
            }

            const LockFileCheck check = CheckLockFile(path);
            if (check.state == LockFileCheck::State::Held) {
                m_holder = check;
                return Result::Held;
            }
            if (check.state == LockFileCheck::State::Absent) continue;  // gone meanwhile

            // Stale, or a leftover of ours: our file takes its place in one step, and what came
            // out is judged by what it says, whatever came to the name since the judging.
            if (const int linked = made.Link(ours)) {
                if (linked == EEXIST) {
                    // A live lock we could not put back holds our private name: the device stays
                    // refused until it can go back or its process has ended.
                    m_holder = CheckLockFile(ours);
                    m_holder.state = LockFileCheck::State::Held;
                    return Result::Held;
                }
                m_error = linked;
                return Result::NotMade;
            }
            Step(TakeStep::Judged, path);
            const int exchanged = Rename2(ours, path, RENAME_EXCHANGE);
            if (exchanged != 0) {
                ::unlink(ours.c_str());
                if (exchanged == ENOENT) continue;  // gone meanwhile
                if (Unsupported(exchanged)) {
                    // Removing it any other way could remove a live lock put there meanwhile.
                    m_holder = check;
                    m_holder.state = LockFileCheck::State::Held;
                    m_holder.cannotTakeOver = true;
                    m_holder.error = exchanged;
                    return Result::Held;
                }
                // Another user's stale file in a sticky folder: it locks nothing, but it stays.
                m_error = exchanged;
                return Result::NotMade;
            }
            Step(TakeStep::Exchanged, path);
            const LockFileCheck cameOut = JudgeTakenOff(ours);
            if (cameOut.state != LockFileCheck::State::Held) {
                Step(TakeStep::CameOutStale, path);
                ::unlink(ours.c_str());
                return Result::Taken;
            }
            // A live lock came to the name after the judging: it goes back and holds the device.
            Step(TakeStep::CameOutHeld, path);
            m_holder = cameOut;
            if (PutLiveLockBack(names, ours) == PutBack::Stays) {
                std::fprintf(stderr, "Note: the lock file %s of process %d could not go back to its name: kept as %s\n",
                             path.c_str(), static_cast<int>(cameOut.pid), ours.c_str());
            }
            return Result::Held;
        }
        // Someone keeps making the file again as soon as it is gone: it is theirs.
        m_holder = CheckLockFile(path);
        if (m_holder.state == LockFileCheck::State::Held) return Result::Held;
        m_holder = LockFileCheck();
        m_error = EEXIST;
        return Result::NotMade;
    };
    Result result;
    bool changed = false;
    {
        const FolderInTurn inTurn(names.folder);
        const LockFileCheck outOfPlace = SetRightLeftoversInTurn(names, true, changed);
        if (outOfPlace.state != LockFileCheck::State::Held) {
            result = take();
        } else {
            // The lock file at the name says who holds the device where it names a live process;
            // else the live lock out of place does.
            m_holder = CheckLockFile(path);
            if (m_holder.state != LockFileCheck::State::Held) m_holder = outOfPlace;
            result = Result::Held;
        }
    }
    if (result == Result::Taken) {
        m_path = path;
        m_device = made.Identity().st_dev;
        m_inode = made.Identity().st_ino;
    }
    // The names on disk: our lock file's, and what was set right or put back.
    if (result == Result::Taken || result == Result::Held || changed) SyncFolderNoted(names.folder);
    return result;
}

void LockFile::Release()
{
    if (m_path.empty()) return;
    std::lock_guard<std::mutex> inProcess(g_takeMutex);
    const LockNames names(m_path);
    m_path.clear();
    const FolderInTurn inTurn(names.folder);
    // Only the file this object made, and only while it names this process.
    const auto ours = [this](const std::string& at) {
        struct stat info {};
        return ::lstat(at.c_str(), &info) == 0 && SameFile(info, m_device, m_inode) &&
               CheckLockFile(at).state == LockFileCheck::State::Ours;
    };
    if (!ours(names.path)) return;
    // Moved off the name to our private name and judged again there, so that a file another
    // program put at the name meanwhile is never the one removed: such a file goes back.
    const std::string aside = names.Private(::getpid());
    struct stat info {};
    if (::lstat(aside.c_str(), &info) == 0) {
        // Our private name keeps a live lock that could not go back: the file just judged goes.
        Unlink(names.path);
        return;
    }
    if (::rename(names.path.c_str(), aside.c_str()) != 0) return;
    Step(TakeStep::ReleaseMoved, names.path);
    if (ours(aside)) {
        Unlink(aside);
    } else if (Rename2(aside, names.path, RENAME_NOREPLACE) != 0) {
        // Not ours, and the name taken again meanwhile: back while it is a live lock.
        PutLiveLockBack(names, aside);
    }
}

}  // namespace serial
