// The start-up check of the working folder beyond the plain cases the console's own start shows
// (tests/tools/screen/working_folder_test.cpp): an entry of the other kind, links, and an entry
// that cannot be looked at, each named with what is there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/working_folder.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;

namespace {

const std::string kWorksHere =
    ": the program works in the current folder, which must hold language.ini, savemode.xlsx and savefile/";

// A complete working folder: the two files and the report folder.
void MakeComplete(const TempDir& work)
{
    WriteFile(work.File("language.ini"), "[Section1]\r\nItem=0\r\n");
    WriteFile(work.File("savemode.xlsx"), "template");
    std::filesystem::create_directories(work.File("savefile"));
}

TEST(WorkingFolder, EachEntryOfAnotherKindIsNamedWithWhatIsThere)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;
        std::vector<std::string> lines;  // after the folder's path
    };
    const Case cases[] = {
        {"complete", [](const TempDir&) {}, {}},
        {"folders where the files should be",
         [](const TempDir& w) {
             std::filesystem::remove(w.File("language.ini"));
             std::filesystem::remove(w.File("savemode.xlsx"));
             std::filesystem::create_directories(w.File("language.ini"));
             std::filesystem::create_directories(w.File("savemode.xlsx"));
         },
         {"/language.ini is a folder, not a file", "/savemode.xlsx is a folder, not a file"}},
        {"links to what must be there are followed",
         [](const TempDir& w) {
             std::filesystem::rename(w.File("savefile"), w.File("reports"));
             std::filesystem::create_directory_symlink(w.File("reports"), w.File("savefile"));
             std::filesystem::rename(w.File("language.ini"), w.File("texts.ini"));
             std::filesystem::create_symlink("texts.ini", w.File("language.ini"));
         },
         {}},
        {"links that lead nowhere",
         [](const TempDir& w) {
             std::filesystem::remove(w.File("savefile"));
             std::filesystem::create_directory_symlink("/nonexistent/reports", w.File("savefile"));
             std::filesystem::remove(w.File("savemode.xlsx"));
             std::filesystem::create_symlink("old/savemode.xlsx", w.File("savemode.xlsx"));
         },
         {"/savemode.xlsx is a link to old/savemode.xlsx, which is not there",
          "/savefile is a link to /nonexistent/reports, which is not there"}},
        {"a named pipe where the template should be",
         [](const TempDir& w) {
             std::filesystem::remove(w.File("savemode.xlsx"));
             ASSERT_EQ(::mkfifo(w.File("savemode.xlsx").c_str(), 0600), 0);
         },
         {"/savemode.xlsx is a named pipe, not a file"}},
        {"savefile a plain file, language.ini missing",
         [](const TempDir& w) {
             std::filesystem::remove(w.File("language.ini"));
             std::filesystem::remove(w.File("savefile"));
             WriteFile(w.File("savefile"), "");
         },
         {"/language.ini not found", "/savefile is a plain file, not a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work{"qel-working-folder"};
        MakeComplete(work);
        c.spoil(work);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back("qel: " + work.Path() + line + kWorksHere);
        EXPECT_EQ(WorkingFolderProblems(work.Path(), "qel"), expected);
    }
}

// A folder the user may not look into: each entry is named as one that cannot be looked at,
// not as missing.
TEST(WorkingFolder, AFolderThatCannotBeLookedIntoIsSaidSo)
{
    TempDir work{"qel-working-folder"};
    MakeComplete(work);
    const std::string dir = work.File("closed");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0600), 0);  // no search right
    const std::optional<std::string> lines = AsAnotherUser([&] {
        std::string text;
        for (const std::string& line : WorkingFolderProblems(dir, "qel")) text += line + "\n";
        return text;
    });
    ASSERT_TRUE(lines.has_value());
    std::string expected;
    for (const char* entry : {"/language.ini", "/savemode.xlsx", "/savefile"})
        expected += "qel: " + dir + entry + " cannot be looked at (Permission denied)" + kWorksHere + "\n";
    EXPECT_EQ(*lines, expected);
    ::chmod(dir.c_str(), 0700);
}

}  // namespace
