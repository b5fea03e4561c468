// The UUCP lock file of a serial device, as the serial programs of the system keep it: a file
// "LCK..<device>" in the lock folder that names the process holding the device.
//
// Reading one: a file of exactly 4 bytes that holds a NUL is a binary process id in host order
// (no text lock holds a NUL, and a process id below 2^22 always has a 0 byte), also when its first
// byte happens to be a digit or a blank. Any other file names the leading decimal number in it
// (blanks before it allowed, anything after it ignored: "%10d\n", "%10ld <program> <user>\n" and
// "%05d ..." all name their process); a 4-byte file without a NUL that does not start that way is
// a binary id all the same. The lock is stale only when the file names no process at all (no
// number, 0, or a number beyond any process id) or when the process it names has ended
// (kill(pid, 0) fails with ESRCH). A lock file that cannot be opened or read (another user's file,
// a folder, a link, which is never followed, a FIFO) counts as held and is left exactly as it is.
//
// Taking over a stale lock never frees the name and never removes a live lock: our finished lock
// file, under a private name of the lock folder (".qel-<lock file's name>.<our process id>"), is
// exchanged with the file at the name in one step (renameat2 with RENAME_EXCHANGE), and what came
// out is judged by what it says: stale, it is removed; live, it is exchanged back and holds the
// device. An empty file that came out may be a lock its program has just made and not yet written
// its id into: it counts as stale only when it stays empty for a while. A folder that cannot
// exchange files refuses the takeover. Our takers of one folder's lock files move files about in
// turn (an exclusive flock of the folder), so that none of them takes another's lock, passing
// through the name, for a holder's. A taker killed halfway leaves its private file, which the next
// taker of that device sets right once the killed one's process has ended: a live lock in it goes
// back to the name (while the name is free or holds only a stale lock), anything else of ours is
// removed. Other programs' files ("LTMP.<pid>" and the like) are never touched.
//
// A holder that gives its device up while its file is out of place (between our exchange and our
// exchange back) gets its file back all the same: the device stays refused while that process
// lives, the safe side, and is taken once it has ended.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace serial {

// The lock file's name for a device: "LCK.." and the device's name below /dev/ with '/' turned
// into '_' (LCK..ttyUSB0, LCK..pts_3), from the path the device's name resolves to, so that a
// link such as /dev/serial/by-id/... names the same file. Empty for a file outside /dev/.
std::string LockFileName(const std::string& devicePath);

// The process a lock file's bytes name: the leading decimal number, or the binary id of a 4-byte
// file; -1 when they hold no number. A number too large for a process id is returned as it is
// (up to a bound): it names no process.
long long LockFileNumber(std::string_view bytes);

// What a lock file says about its device.
struct LockFileCheck {
    enum class State {
        Absent,  // there is no lock file
        Stale,   // it names no process, or one that has ended: it locks nothing
        Ours,    // it names this process
        Held,    // it names a live process, or it cannot be opened or read
    };
    State state = State::Absent;
    pid_t pid = 0;  // the process it names; 0 when it names none or could not be read
    int error = 0;  // held because it could not be opened or read: why (an errno)
    // Held although the file is stale: the lock folder cannot exchange it for ours in one step
    // (error says why: EINVAL, ENOSYS, EOPNOTSUPP), and removing it any other way could remove a
    // live lock put there meanwhile.
    bool cannotTakeOver = false;

    // Why the device is held, for a person: "held by process 1234 (lock file ...)", "the lock file
    // ... cannot be read (Permission denied): it counts as held" or "the lock file ... is stale,
    // but ...".
    std::string Describe(const std::string& path) const;
};

LockFileCheck CheckLockFile(const std::string& path);

// One lock file that this process takes for a device it opens and gives up when it closes it.
class LockFile {
public:
    enum class Result {
        Taken,    // the file names this process now
        Held,     // another holds the device (Holder() says who); their file is left as it was
        NotMade,  // the folder takes no lock file (missing, not writable): Error() says why
    };

    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Makes the lock file at path with this process's id ("%10d\n"), written whole and synced to
    // disk before it has any name. What killed takers of this device left in the lock folder is
    // set right first (see SetRightLeftovers). Where the name is free the file is linked to it,
    // which fails when the name exists, so that no one ever reads a half-written lock file. A
    // stale file at the name, or one left over by this process, is taken over: our file is linked
    // to our private name and exchanged with the one at the name in one step, and what came out
    // is judged by its content: stale, it is removed and the device is ours; live (another program
    // put its lock there since the judging), it is exchanged back and holds the device. The name
    // is never free because of us, and a file that names a live process is never removed. Where
    // the folder cannot exchange files, a stale file stays and the device is Held
    // (Holder().cannotTakeOver). The folder is synced once our file has its name. A lock file
    // already taken by this object is given up first.
    Result Take(const std::string& path);
    // Removes the lock file, and only while it is the file made and names this process: it is
    // moved to our private name, judged there again and removed; a file not ours goes back.
    void Release();

    bool Holding() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // After Held: what the lock file in the way says.
    const LockFileCheck& Holder() const { return m_holder; }
    // After NotMade: the errno of the step that failed.
    int Error() const { return m_error; }

private:
    std::string m_path;  // the lock file this object made; empty when none
    dev_t m_device = 0;  // the file made: only it, naming this process, is ever removed
    ino_t m_inode = 0;
    LockFileCheck m_holder;
    int m_error = 0;
};

// Sets right what takers of the device's lock file at path that were killed halfway left in the
// lock folder: their private files (".qel-<name>.<pid>", and ".qel-<name>.<pid>.new" where the
// folder makes no file without a name), once the process in the file's name has ended (this
// process's own are its own to set right). A live lock in one goes back to the name while the
// name is free, or is exchanged with a stale lock at the name (a killed taker's own); one that
// cannot go back (another live lock holds the name) stays as it is, until its process has ended
// too. Everything else of theirs is removed. Returns what holds the device from out of place: a
// live lock (of another process than its taker) that stays in a taker's private file, because it
// cannot go back, or it is another user's file in a folder where only its owner may move it, or
// its taker is still at work; State::Absent when there is none. Take does this first and counts
// such a lock as holding the device; an opener that judges the lock file before it opens the
// device calls it before the judging, and does the same.
LockFileCheck SetRightLeftovers(const std::string& path);

// For tests: the steps of a take or a release at which a test can hold this process (to let other
// processes act on the lock folder meanwhile, or to end it there).
enum class TakeStep {
    Judged,         // a stale file (or a leftover of ours) is at the name; our file at our private name
    Exchanged,      // our file is at the name, what was there at our private name, not yet judged
    CameOutStale,   // what came out is judged stale, not yet removed
    CameOutHeld,    // what came out is judged live, not yet put back
    BackExchanged,  // a live file was exchanged back to the name, what came out is not yet judged
    Claimed,        // a killed taker's private file moved to our private name, not yet judged
    ReleaseMoved,   // Release: our lock file moved off the name, not yet removed
};
// Called with the lock file's path at each step; nullptr for none.
void SetLockFileStepHook(void (*hook)(TakeStep step, const std::string& path));
// Called with the lock file's path at the step Judged: after Take has judged a file in the way
// stale (or a leftover of this process) and before it takes it away; nullptr for none.
void SetLockFileJudgedHook(void (*hook)(const std::string& path));

}  // namespace serial
