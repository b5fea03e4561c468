// The file side of a workbook: reading a package from disk and unpacking its parts, packing parts
// into a package and writing it atomically, lock files of desktop spreadsheets, and the error
// texts that name the file.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace spreadsheet {

// The parts of a package in the order the package lists them, as (name, bytes).
using PackageParts = std::vector<std::pair<std::string, std::string>>;

// What the XML parts of a workbook may unpack to together (see XmlLimits), and so each one.
inline constexpr std::uint64_t kXmlBytes = 96ull * 1024 * 1024;

// How far a package may unpack. Parts of a workbook are XML and compress well, but not without
// bound: a part may unpack to ratio times its packed size (at least ratioFreeSize), a part
// named as XML (".xml", ".rels") to xmlPart bytes, and the whole package, and the file itself,
// to total bytes.
struct PackageLimits {
    std::uint64_t total = 160ull * 1024 * 1024;
    std::uint64_t ratio = 100;
    std::uint64_t ratioFreeSize = 1024 * 1024;
    std::uint64_t xmlPart = kXmlBytes;
};

// Reads and unpacks the package at path (a part that occurs twice counts once). The sizes the
// zip directory declares are checked against the limits before anything is unpacked; a part is
// unpacked no further than it declares, so memory follows the data a part truly holds. Throws
// XlsxError naming the file when it is missing or unreadable, is no valid package or unpacks
// past limits.
PackageParts ReadPackage(const std::string& path, const PackageLimits& limits = {});
// Packs the named parts, in that order with the content types first. Throws XlsxError.
std::string PackParts(const std::vector<std::string>& order, const std::unordered_map<std::string, std::string>& parts);

// How a save names the finished file.
enum class Naming {
    // The path itself; a file there is replaced (through a link, the file the link leads to), and
    // keeps its mode. A file open in a desktop spreadsheet (its lock file beside it) is refused.
    Replace,
    // A name that must be free: the path where no file has that name, else the first free one of
    // "NAME-2.EXT", "NAME-3.EXT", ... "NAME-999.EXT". Any entry of that name (a link too, wherever
    // it leads, or a folder) or a desktop spreadsheet's lock file for it takes a name; an existing
    // file is never replaced. The step that names the finished file is the one that finds a name
    // taken, so two saves racing for one name each end with a file of their own.
    NewName,
};

// Writes the bytes atomically to a file in the folder of path, named as `naming` says, and returns
// the path of the file written. Throws XlsxError naming path; on failure nothing is left behind
// and an old file is intact. The bytes go to a temporary file in the same folder that has no name
// (O_TMPFILE) and is put on disk; then it takes a free name at once (a link), or replaces an old
// file through a temporary name and a rename; the folder is then put on disk too (a folder that
// cannot be is noted on standard error: the file is in place all the same). Where the file system
// makes no file without a name, or one cannot be named, the temporary file is named from the
// start. A named temporary file is locked (flock) while its save lasts; one that a killed save
// left behind is removed by the next save into the folder, of whatever target. The folder must be
// there (a save never makes one): where it is not, the error says what stands there instead.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes, Naming naming);
// path with "-number" before its extension; path itself for number 1.
std::string NumberedName(const std::string& path, int number);

// The moments of a save at which a test may stop it (and kill it there): the temporary file holds
// every byte, on disk, and is not in place yet (it may have no name); the temporary file has a
// name and the rename or move to the finished name comes next (not reached when a file without a
// name takes a free name at once).
enum class SavePoint { Written, Named };
// The function every save of this process calls at those moments; none by default. For tests.
void SetSavePointHook(void (*hook)(SavePoint));

// A path in quotes, as error texts show it.
std::string Quoted(const std::string& path);
std::string ParentFolder(const std::string& path);
std::string FileName(const std::string& path);
// The lock file a desktop spreadsheet keeps beside a workbook it has open.
std::string LockFileFor(const std::string& path);

}  // namespace spreadsheet
