#include "console/working_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/QELApp.h"
#include "console/QELDlg.h"
#include "core/file_system.h"

namespace {

// What is at a path whose entry exists but is not the kind wanted, as a person would name it.
std::string KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return "a plain file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "something else";
}

// What is wrong with the entry at path ("" when it is there and of the kind wanted); shown is
// the path as the line names it.
std::string Problem(const std::string& path, bool folder, std::string& shown)
{
    shown = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) return "";
        return "is " + KindOf(st) + ", not " + (folder ? "a folder" : "a file");
    }
    const int err = errno;
    if (err == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return "is a link to " + target + ", which is not there";
    }
    if (err == ENOENT || err == ENOTDIR) {
        // The folder is looked for as savefile/.
        if (folder) shown += "/";
        return "not found";
    }
    return "cannot be looked at (" + core::ErrorText(err) + ")";
}

}  // namespace

std::vector<std::string> WorkingFolderProblems(const std::string& dir, const std::string& program)
{
    static const struct {
        const char* name;
        bool folder;
    } kEntries[] = {{"language.ini", false}, {"savemode.xlsx", false}, {"savefile", true}};
    std::vector<std::string> lines;
    for (const auto& entry : kEntries) {
        std::string shown;
        const std::string problem = Problem(dir + "/" + entry.name, entry.folder, shown);
        if (problem.empty()) continue;
        lines.push_back(program + ": " + shown + " " + problem +
                        ": the program works in the current folder, which must hold language.ini, savemode.xlsx "
                        "and savefile/");
    }
    return lines;
}

void ReportWorkingFolderProblems(std::ostream& out)
{
    for (const std::string& line : WorkingFolderProblems(CQELDlg::CurrentDirectory(), CQELApp::AppTitle()))
        out << line << std::endl;
}
