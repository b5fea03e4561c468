// The console started in working folders that lack their files: its window still shows, and at
// start standard error names each missing entry by its full path (or what stands in its place),
// one line each; nothing when all are there. Each program is ended by SIGTERM once its window is
// mapped.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_support.h"
#include "tests/tools/screen/program_windows.h"
#include "tests/tools/screen/started_program.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string kConsole = std::string(QEL_BINARY_DIR) + "/console/qel";
const std::string kWorksHere =
    ": the program works in the current folder, which must hold language.ini, savemode.xlsx and savefile/\n";

struct FolderCase {
    const char* name;
    std::vector<std::string> missing;  // entries of a complete working folder left out
    bool savefileAFile;                // a plain file named savefile stands where the folder should
    std::vector<std::string> lines;    // what follows the folder's path in each line, in order
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ConsoleWorkingFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ConsoleWorkingFolder, StandardErrorNamesWhatIsMissing)
{
    QEL_REQUIRE_DISPLAY();
    const FolderCase& c = GetParam();
    TempDir work{"qel-working-folder"};
    for (const char* file : {"language.ini", "savemode.xlsx"}) {
        if (std::find(c.missing.begin(), c.missing.end(), file) == c.missing.end())
            WriteFile(work.File(file), ReadFile(std::string(QEL_SOURCE_DIR) + "/data/" + file));
    }
    if (c.savefileAFile) {
        WriteFile(work.File("savefile"), "not a folder");
    } else if (std::find(c.missing.begin(), c.missing.end(), "savefile") == c.missing.end()) {
        std::filesystem::create_directories(work.File("savefile"));
    }
    std::vector<std::string> before = ListFolder(work.Path());
    std::sort(before.begin(), before.end());

    Program console(kConsole, {}, work.Path(), {});
    ASSERT_TRUE(WaitForMappedWindows(console, 1, 60s)) << Describe(console.WaitForEnd(0ms)) << "\n" << console.Output();
    // Standard error (and output) hold the lines alone: they were written before the window came.
    std::string expected;
    for (const std::string& line : c.lines) expected += "qel: " + work.Path() + line + kWorksHere;
    EXPECT_EQ(console.Output(), expected);

    ASSERT_EQ(::kill(console.Pid(), SIGTERM), 0);
    EXPECT_EQ(Describe(console.WaitForEnd(15s)), "exit status 0") << console.Output();
    EXPECT_EQ(console.Output(), expected) << "nothing more on the way out";
    // The program only tells: it makes nothing that was missing.
    std::vector<std::string> after = ListFolder(work.Path());
    after.erase(std::remove(after.begin(), after.end(), "program.log"), after.end());  // the test's
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ConsoleWorkingFolder,
    ::testing::Values(FolderCase{"AllThere", {}, false, {}},
                      FolderCase{"NoLanguageFile", {"language.ini"}, false, {"/language.ini not found"}},
                      FolderCase{"NoTemplate", {"savemode.xlsx"}, false, {"/savemode.xlsx not found"}},
                      FolderCase{"NoReportFolder", {"savefile"}, false, {"/savefile/ not found"}},
                      FolderCase{"SavefileAPlainFile", {}, true, {"/savefile is a plain file, not a folder"}},
                      FolderCase{"Empty",
                                 {"language.ini", "savemode.xlsx", "savefile"},
                                 false,
                                 {"/language.ini not found", "/savemode.xlsx not found", "/savefile/ not found"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
