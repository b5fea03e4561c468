#include "spreadsheet/package_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/file_system.h"
#include "spreadsheet/workbook.h"

namespace spreadsheet {

namespace {

constexpr zip_int64_t kMaxParts = 65535;
// How hard the parts of a package are deflated: zlib's own default level, where spreadsheet
// writers keep it. The highest level (libzip's default) takes several times as long for a package
// hardly smaller.
constexpr zip_uint32_t kDeflateLevel = 6;
// The most numbered names a new file tries ("NAME.xlsx", "NAME-2.xlsx", ... "NAME-999.xlsx").
constexpr int kMaxNumberedNames = 999;

// "192 MB", or the bytes of a bound that is no whole number of megabytes.
std::string MegaBytes(std::uint64_t bytes)
{
    constexpr std::uint64_t mb = 1024 * 1024;
    return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

std::string ErrnoText(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "it does not exist";
    case ENOSPC: return "the disk is full";
    case EROFS: return "the file system is read-only";
    case EDQUOT: return "the disk quota is exhausted";
    default: return core::ErrorText(err);
    }
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole file; a file larger than limit is refused unread.
std::string ReadWholeFile(const std::string& path, std::uint64_t limit)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            const std::string folder = ParentFolder(path);
            if (!IsFolder(folder))
                throw XlsxError("Cannot open " + Quoted(path) + ": the folder " + Quoted(folder) + " does not exist.");
            throw XlsxError("Cannot open " + Quoted(path) + ": the file does not exist.");
        }
        throw XlsxError("Cannot open " + Quoted(path) + ": " + ErrnoText(err) + ".");
    }
    if (S_ISDIR(st.st_mode)) throw XlsxError("Cannot open " + Quoted(path) + ": it is a folder, not a workbook.");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        throw XlsxError(Quoted(path) + " is not a valid .xlsx workbook: it is larger than " + MegaBytes(limit) + ".");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw XlsxError("Cannot open " + Quoted(path) + ": " + ErrnoText(err) + ".");
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw XlsxError("Cannot read " + Quoted(path) + ": " + ErrnoText(err) + ".");
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            throw XlsxError(Quoted(path) + " is not a valid .xlsx workbook: it is larger than " + MegaBytes(limit) +
                            ".");
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

mode_t DefaultFileMode()
{
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

void (*g_savePointHook)(SavePoint) = nullptr;

void AtSavePoint(SavePoint point)
{
    if (g_savePointHook != nullptr) g_savePointHook(point);
}

// A temporary file of a save that has a name is named ".NAME.qelsave-XXXXXX" beside its target
// NAME (six letters or digits). A save holds an exclusive lock (flock) on its temporary file from
// before it has a name (or just after, when it is made with one) until it has taken the target's
// place, so a named temporary that no lock holds is one that a killed save left behind.
constexpr char kTemporaryMark[] = ".qelsave-";
constexpr std::size_t kTemporaryMarkSize = sizeof kTemporaryMark - 1;
constexpr std::size_t kTemporaryLetters = 6;

std::string TemporaryPattern(const std::string& folder, const std::string& target)
{
    return folder + "/." + target + kTemporaryMark + std::string(kTemporaryLetters, 'X');
}

bool IsTemporaryName(const std::string& entry)
{
    const std::size_t tail = kTemporaryMarkSize + kTemporaryLetters;
    if (entry.size() < tail + 2 || entry.front() != '.') return false;
    const std::size_t mark = entry.size() - tail;
    if (entry.compare(mark, kTemporaryMarkSize, kTemporaryMark) != 0) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(mark + kTemporaryMarkSize), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Whether the name still leads to the open file fd: no other process removed or replaced it.
bool NameLeadsTo(const std::string& path, int fd)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Makes and locks a new temporary file for the target, its name set in temp; -1 with errno on
// failure (temp then unchanged). A clean-up in another process may take the file between its
// creation and the lock, and remove it: then the name no longer leads to the locked file, and a
// new one is made.
int CreateLockedTemporary(const std::string& folder, const std::string& target, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryPattern(folder, target);
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return -1;
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        const bool stillNamed = NameLeadsTo(name, fd);
        if (locked && stillNamed) {
            temp = std::move(name);
            return fd;
        }
        if (stillNamed) ::unlink(name.c_str());
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files that saves into the folder left behind when they were killed, of
// whatever target: those of this user that no save holds locked. A save in progress holds its
// lock, so it is never touched. Nothing here makes the save fail.
void RemoveAbandonedTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name)) candidates.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : candidates) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(path, fd))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// A new file in the folder that has no name: it is gone with the last descriptor, so nothing of
// it outlives a killed save. -1 where the file system cannot make one (or for any other reason:
// a save then goes the named way, which tells what is wrong).
int CreateUnnamedTemporary(const std::string& folder)
{
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

using core::NameOpenFile;

// Six letters or digits for a temporary name.
std::string RandomLetters()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kTemporaryLetters] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string letters;
    for (unsigned char r : random) letters += kLetters[r % (sizeof kLetters - 1)];
    return letters;
}

// Gives the open unnamed file fd a temporary name beside the target, set in temp; 0 or the errno
// (temp then unchanged).
int NameTemporary(int fd, const std::string& folder, const std::string& target, std::string& temp)
{
    const std::string pattern = TemporaryPattern(folder, target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = pattern.substr(0, pattern.size() - kTemporaryLetters) + RandomLetters();
        const int err = NameOpenFile(fd, name);
        if (err == 0) temp = name;
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

// Writes every byte to fd, gives it the mode and puts it on disk; 0 or the errno.
int FillFile(int fd, const std::string& bytes, mode_t mode)
{
    if (const int err = core::WriteAll(fd, bytes.data(), bytes.size())) return err;
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

// What a file is, by its mode, as error texts say it.
const char* KindOfFile(mode_t mode)
{
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no file or folder";
}

// Why no folder is at the path, said so that a person can mend it: nothing is there, a file (or
// another kind of non-folder) is, or a link that leads nowhere or to no folder (the link's text
// named); where a folder above it is no folder, what stands there instead. "" when the path is a
// folder, or a link to one.
std::string WhyNoFolder(const std::string& folder)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOTDIR && ParentFolder(folder) != folder) return WhyNoFolder(ParentFolder(folder));
        if (err == ENOENT) return "the folder " + Quoted(folder) + " does not exist";
        return "the folder " + Quoted(folder) + " cannot be reached: " + ErrnoText(err);
    }
    if (S_ISDIR(st.st_mode)) return {};
    if (!S_ISLNK(st.st_mode)) return Quoted(folder) + " is " + KindOfFile(st.st_mode) + ", not a folder";
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(folder.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::string link = Quoted(folder) + " is a link to " + Quoted(to);
    if (::stat(folder.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) return link + ", which does not exist";
        return link + ", which cannot be reached: " + ErrnoText(err);
    }
    if (S_ISDIR(st.st_mode)) return {};
    return link + ", which is " + KindOfFile(st.st_mode) + ", not a folder";
}

// A save goes into a folder that is there; the program never makes one.
void RequireFolderOfSave(const std::string& requested, const std::string& folder)
{
    if (const std::string why = WhyNoFolder(folder); !why.empty())
        throw XlsxError("Cannot save " + Quoted(requested) + ": " + why + ".");
}

// After a file took its name in the folder: the folder's entry goes to disk as well, or a power
// cut could still lose the file the save said it made. A folder that cannot be synced does not
// undo the save (the file is whole and in place); it is noted.
void SyncFolderOfSave(const std::string& folder)
{
    if (const int err = core::SyncFolder(folder)) {
        std::fprintf(stderr, "Note: the folder %s was not synced after a save: %s\n", Quoted(folder).c_str(),
                     ErrnoText(err).c_str());
    }
}

// Moves the named temporary to the name `to` only where no file has that name: 0 or the errno
// (EEXIST when the name is taken). Where the file system cannot refuse a rename so, a second
// name (link) is made and the temporary one removed, which refuses the same way.
int MoveToNewName(const std::string& temp, const std::string& to)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(temp.c_str(), to.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

// Where a save puts its file: the finished file's name (for a replaced file reached through a
// link, the file the link leads to), its folder and the mode the file gets.
struct SaveTarget {
    std::string path;
    std::string folder;
    mode_t mode = 0;
};

// The target of a save, after the checks that need no file written: the folder is there; a file
// to be replaced is no folder, may be written and is not open in a desktop spreadsheet (it keeps
// its mode). Throws XlsxError naming the requested path.
SaveTarget TargetOfSave(const std::string& requested, Naming naming)
{
    SaveTarget target{requested, {}, DefaultFileMode()};
    struct stat lst {};
    if (naming == Naming::Replace && ::lstat(requested.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(requested.c_str(), nullptr)) {
            target.path = real;
            std::free(real);
        }
    }
    target.folder = ParentFolder(target.path);
    RequireFolderOfSave(requested, target.folder);
    if (naming == Naming::NewName) return target;
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw XlsxError("Cannot save " + Quoted(requested) + ": it is a folder.");
        if (::access(target.path.c_str(), W_OK) != 0)
            throw XlsxError("Cannot save " + Quoted(requested) + ": " + ErrnoText(errno) + ".");
        target.mode = st.st_mode & 07777;
    }
    const std::string lock = LockFileFor(target.path);
    if (::lstat(lock.c_str(), &lst) == 0)
        throw XlsxError("Cannot save " + Quoted(requested) +
                        ": the workbook is open in a desktop spreadsheet (its lock file " + Quoted(lock) +
                        " exists). Close it there, or remove the lock file if no program has it open.");
    return target;
}

// The temporary file of a save: open and locked (flock) until the save ends, so that no other
// save's clean-up removes it. Unless it took the target's place, its name (when it has one) goes
// when the save ends, before its lock does.
struct Temporary {
    int fd = -1;
    std::string name;  // empty while it has none

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary()
    {
        if (!name.empty()) ::unlink(name.c_str());
        if (fd >= 0) ::close(fd);  // the data is on disk (fsync); closing only gives up the lock
    }
};

// What a save came to: the file in place under path (err 0), or the errno it failed with.
struct Saved {
    int err = 0;
    std::string path;
};
// A failure that is no errno: a new file found its name and every numbered name taken.
constexpr int kEveryNameTaken = -1;

// Gives the finished file its name through `give` (0 or the errno; EEXIST when the name is
// taken). A replacing save names the target; a new file takes the first free one of the target's
// name and its numbered names, a name that a desktop spreadsheet's lock file holds counting as
// taken. Whether a name is free is decided by `give` itself, which fails when the name exists:
// of two saves racing for one name, one gets it and the other goes on to the next.
Saved GiveName(const SaveTarget& target, Naming naming, const std::function<int(const std::string&)>& give)
{
    if (naming == Naming::Replace) return {give(target.path), target.path};
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::string name = NumberedName(target.path, number);
        struct stat lock {};
        if (::lstat(LockFileFor(name).c_str(), &lock) == 0) continue;
        const int err = give(name);
        if (err != EEXIST) return {err, name};
    }
    return {kEveryNameTaken, {}};
}

// The named temporary file takes the target's place: renamed over the file it replaces, or moved
// to a free name.
Saved PutNamedInPlace(Temporary& temp, const SaveTarget& target, Naming naming)
{
    AtSavePoint(SavePoint::Named);
    const Saved saved = GiveName(target, naming, [&](const std::string& name) {
        if (naming == Naming::NewName) return MoveToNewName(temp.name, name);
        return ::rename(temp.name.c_str(), name.c_str()) == 0 ? 0 : errno;
    });
    if (saved.err == 0) temp.name.clear();  // the name is the target's now
    return saved;
}

// The save through a file that has no name until it is whole and on disk: it takes a free name
// at once (a link never replaces one); a file it replaces is replaced through a temporary name,
// for the moment between naming and renaming. Nothing where the file system makes no such file,
// or one cannot be locked or named: the named way is for that, and tells what is wrong if it
// fails too.
std::optional<Saved> SaveUnnamed(const SaveTarget& target, const std::string& bytes, Naming naming)
{
    Temporary temp;
    temp.fd = CreateUnnamedTemporary(target.folder);
    if (temp.fd < 0 || ::flock(temp.fd, LOCK_EX) != 0) return std::nullopt;
    if (const int err = FillFile(temp.fd, bytes, target.mode)) return Saved{err, {}};
    AtSavePoint(SavePoint::Written);
    const Saved linked = GiveName(target, naming, [&](const std::string& name) { return NameOpenFile(temp.fd, name); });
    if (linked.err == 0 || linked.err == kEveryNameTaken) return linked;
    if (naming == Naming::Replace && linked.err == EEXIST &&
        NameTemporary(temp.fd, target.folder, FileName(target.path), temp.name) == 0)
        return PutNamedInPlace(temp, target, naming);
    return std::nullopt;
}

// The save through a temporary file named from the start, where files without a name are not had.
Saved SaveNamed(const SaveTarget& target, const std::string& bytes, Naming naming)
{
    Temporary temp;
    temp.fd = CreateLockedTemporary(target.folder, FileName(target.path), temp.name);
    if (temp.fd < 0) return {errno, {}};
    if (const int err = FillFile(temp.fd, bytes, target.mode)) return {err, {}};
    AtSavePoint(SavePoint::Written);
    return PutNamedInPlace(temp, target, naming);
}

}  // namespace

void SetSavePointHook(void (*hook)(SavePoint)) { g_savePointHook = hook; }

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LockFileFor(const std::string& path) { return ParentFolder(path) + "/.~lock." + FileName(path) + "#"; }

namespace {

// Parts that a reader parses as XML are named so.
bool IsXmlName(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto endsWith = [&](const std::string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(".xml") || endsWith(".rels");
}

// How far one part may unpack by its packed size.
std::uint64_t RatioLimit(const zip_stat_t& st, std::uint64_t packedLimit, const PackageLimits& limits)
{
    const std::uint64_t packed =
        (st.valid & ZIP_STAT_COMP_SIZE) ? std::min<std::uint64_t>(st.comp_size, packedLimit) : packedLimit;
    return packed > (UINT64_MAX - limits.ratioFreeSize) / limits.ratio
               ? UINT64_MAX
               : std::max(limits.ratioFreeSize, packed * limits.ratio);
}

// The problem with a part's unpacked size (declared or reached), or "" when it is within the
// limits; total is the package's size with this part.
std::string SizeProblem(const std::string& name, std::uint64_t size, std::uint64_t ratioLimit, std::uint64_t total,
                        const PackageLimits& limits)
{
    if (IsXmlName(name) && size > limits.xmlPart)
        return "the part " + name + " unpacks to more than " + MegaBytes(limits.xmlPart);
    if (size > ratioLimit)
        return "the part " + name + " unpacks to far more than its packed size (a damaged or hostile package)";
    if (total > limits.total) return "it unpacks to more than " + MegaBytes(limits.total);
    return {};
}

// Unpacks one part as far as its data truly goes, in pieces. A part that declares its size
// (checked against the limits already) is unpacked no further than that; one that does not is
// stopped once it passes a limit. Either stops with a problem text.
std::string UnpackPart(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, std::uint64_t packedLimit,
                       const PackageLimits& limits, std::uint64_t& total, std::string& problem)
{
    const std::string name = st.name;
    const bool declared = (st.valid & ZIP_STAT_SIZE) != 0;
    const std::uint64_t ratioLimit = RatioLimit(st, packedLimit, limits);
    std::string bytes;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        problem = "the part " + name + " cannot be unpacked";
        return bytes;
    }
    if (declared) bytes.reserve(static_cast<std::size_t>(st.size));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            problem = "the part " + name + " cannot be unpacked";
            break;
        }
        if (n == 0) break;
        const auto got = static_cast<std::uint64_t>(n);
        if (declared && bytes.size() + got > st.size) {
            problem =
                "the part " + name + " holds more than its directory entry declares (a damaged or hostile package)";
            break;
        }
        problem = SizeProblem(name, bytes.size() + got, ratioLimit, total + got, limits);
        if (!problem.empty()) break;
        total += got;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (problem.empty() && declared && bytes.size() != st.size) problem = "the part " + name + " cannot be unpacked";
    return bytes;
}

}  // namespace

PackageParts ReadPackage(const std::string& path, const PackageLimits& limits)
{
    const std::string data = ReadWholeFile(path, limits.total);
    PackageParts parts;
    std::unordered_set<std::string> seen;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        throw XlsxError(Quoted(path) + " is not a valid .xlsx workbook: it is no zip package.");
    }
    std::string problem;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > kMaxParts) problem = "it holds more than " + std::to_string(kMaxParts) + " parts";
    // The directory first: the sizes the parts declare, before any of them is unpacked.
    std::vector<zip_stat_t> entries;
    std::uint64_t declaredTotal = 0;
    for (zip_int64_t i = 0; i < count && problem.empty(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            problem = "an entry cannot be read";
            break;
        }
        entries.push_back(st);
        const std::string name = st.name;
        if (name.empty() || name.back() == '/' || !(st.valid & ZIP_STAT_SIZE)) continue;
        declaredTotal = st.size > UINT64_MAX - declaredTotal ? UINT64_MAX : declaredTotal + st.size;
        problem = SizeProblem(name, st.size, RatioLimit(st, data.size(), limits), declaredTotal, limits);
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size() && problem.empty(); ++i) {
        const std::string name = entries[i].name;
        if (name.empty() || name.back() == '/') continue;
        std::string bytes = UnpackPart(archive, i, entries[i], data.size(), limits, total, problem);
        if (problem.empty() && seen.insert(name).second) parts.emplace_back(name, std::move(bytes));
    }
    zip_discard(archive);
    zip_error_fini(&error);
    if (!problem.empty()) throw XlsxError(Quoted(path) + " is not a valid .xlsx workbook: " + problem + ".");
    return parts;
}

namespace {

// Where libzip writes a package: straight into a string that has room for every part stored
// (pages it does not fill are never touched), so the package is not copied out of a buffer.
struct PackTarget {
    std::string bytes;    // what was committed
    std::string writing;  // what is being written
    zip_uint64_t readAt = 0;
    zip_uint64_t writeAt = 0;
    std::size_t room = 0;
    zip_error_t error;
};

zip_int64_t PackTargetCall(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* t = static_cast<PackTarget*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: t->readAt = 0; return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n =
            std::min<zip_uint64_t>(len, t->bytes.size() - std::min<zip_uint64_t>(t->readAt, t->bytes.size()));
        if (n > 0) std::memcpy(data, t->bytes.data() + t->readAt, n);
        t->readAt += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
        const bool write = cmd == ZIP_SOURCE_SEEK_WRITE;
        const zip_int64_t at = zip_source_seek_compute_offset(
            write ? t->writeAt : t->readAt, write ? t->writing.size() : t->bytes.size(), data, len, &t->error);
        if (at < 0) return -1;
        (write ? t->writeAt : t->readAt) = static_cast<zip_uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(t->readAt);
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(t->writeAt);
    case ZIP_SOURCE_BEGIN_WRITE:
        t->writing.clear();
        t->writing.reserve(t->room);
        t->writeAt = 0;
        return 0;
    case ZIP_SOURCE_WRITE: {
        const auto* from = static_cast<const char*>(data);
        const std::size_t at = static_cast<std::size_t>(t->writeAt);
        const std::size_t n = static_cast<std::size_t>(len);
        if (at > t->writing.size()) t->writing.resize(at, '\0');
        const std::size_t over = std::min(n, t->writing.size() - at);
        std::memcpy(t->writing.data() + at, from, over);
        t->writing.append(from + over, n - over);
        t->writeAt += len;
        return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        t->bytes = std::move(t->writing);
        t->writing = std::string();
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE: t->writing = std::string(); return 0;
    case ZIP_SOURCE_REMOVE: t->bytes = std::string(); return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = t->bytes.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&t->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default: zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

std::string PackParts(const std::vector<std::string>& partOrder,
                      const std::unordered_map<std::string, std::string>& parts)
{
    PackTarget packed;
    zip_error_init(&packed.error);
    // Room for every part stored, with its headers.
    packed.room = 22;
    for (const std::string& name : partOrder) packed.room += parts.at(name).size() + 2 * name.size() + 128;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_function_create(PackTargetCall, &packed, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    auto fail = [&] {
        zip_error_fini(&error);
        zip_error_fini(&packed.error);
        throw XlsxError("The workbook cannot be packed.");
    };
    if (!archive) {
        if (target) zip_source_free(target);
        fail();
    }
    // The content types come first, as readers expect.
    std::vector<std::string> order = partOrder;
    std::stable_partition(order.begin(), order.end(), [](const std::string& n) { return n == "[Content_Types].xml"; });
    for (const std::string& name : order) {
        const std::string& bytes = parts.at(name);
        zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = part ? zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (part) zip_source_free(part);
            zip_discard(archive);
            fail();
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
            zip_discard(archive);
            fail();
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        fail();
    }
    zip_error_fini(&error);
    zip_error_fini(&packed.error);
    if (packed.bytes.empty()) throw XlsxError("The workbook cannot be packed.");
    return std::move(packed.bytes);
}

std::string NumberedName(const std::string& path, int number)
{
    if (number <= 1) return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string suffix = "-" + std::to_string(number);
    return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

std::string WriteFileAtomically(const std::string& requested, const std::string& bytes, Naming naming)
{
    const SaveTarget target = TargetOfSave(requested, naming);
    RemoveAbandonedTemporaries(target.folder);
    std::optional<Saved> saved = SaveUnnamed(target, bytes, naming);
    if (!saved) saved = SaveNamed(target, bytes, naming);
    if (saved->err == kEveryNameTaken) {
        throw XlsxError("Cannot save " + Quoted(requested) + ": it and every name from " +
                        Quoted(NumberedName(requested, 2)) + " to " +
                        Quoted(NumberedName(requested, kMaxNumberedNames)) + " are taken.");
    }
    if (saved->err != 0) throw XlsxError("Cannot save " + Quoted(requested) + ": " + ErrnoText(saved->err) + ".");
    SyncFolderOfSave(target.folder);
    return saved->path;
}

}  // namespace spreadsheet
