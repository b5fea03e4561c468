// The installation as a person gets it: cmake --install of this build into a prefix of the
// test's, which is then moved (nothing may be found where it was installed, nor through the build
// tree), and the installed programs run from the moved prefix: the demo with its own simulated
// meter and with the installed simulator joined through --port, each to a report that openpyxl
// reads back with the simulator's records, and the console in a working folder prepared from the
// installed share/qel/ as the README says.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_support.h"
#include "tests/support/xlsx_readback.h"
#include "tests/tools/screen/program_windows.h"
#include "tests/tools/screen/started_program.h"
#include "tools/sim/meter_sim.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The report's header and records as openpyxl reads them: the operator, the meter's
// identification, then one line per record (its number and its date and time).
const char kReadReport[] = "ws = wb.worksheets[0]\n"
                           "print(ws['B3'].value, '|', ws['B5'].value)\n"
                           "r = 11\n"
                           "while isinstance(ws.cell(r, 1).value, int):\n"
                           "    print(ws.cell(r, 1).value, ws.cell(r, 9).value.strip())\n"
                           "    r += 2\n";

// What kReadReport prints for a report of the demo's header and the simulator's records.
std::string ExpectedReport(const std::string& identification, int records)
{
    std::string text = "Demo Technician | " + identification + "\n";
    for (const meter_sim::SimRecord& r : meter_sim::SampleRecords(records)) {
        char line[64];
        std::snprintf(line, sizeof line, "%d 20%02d-%02d-%02d  %02d:%02d\n", r.number, r.year, r.month, r.day, r.hour,
                      r.minute);
        text += line;
    }
    return text;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        for (const char* folder : {"install", "lock", "runs/demo", "runs/sim", "runs/sim-demo"})
            std::filesystem::create_directories(root.File(folder));
        Program install(QEL_CMAKE_COMMAND, {"--install", QEL_BINARY_DIR, "--prefix", root.File("first")},
                        root.File("install"), {});
        ASSERT_EQ(Describe(install.WaitForEnd(120s)), "exit status 0") << install.Output();
        std::filesystem::rename(root.File("first"), prefix);
    }

    // Runs the installed demo's automatic road with the arguments to its end: the report's path
    // (its last line), or "" with the failure recorded.
    std::string RunDemo(const std::string& runFolder, const std::vector<std::string>& args, const std::string& work)
    {
        std::vector<std::string> all = {"--auto", "--workdir", work};
        all.insert(all.end(), args.begin(), args.end());
        // The port scan sees no port of the machine, and the lock files go to the test's folder.
        Program demo(prefix + "/bin/qel-demo", all, runFolder,
                     {"QEL_DEMO_TTY_CLASS=" + root.File("no-sys"), "QEL_DEMO_LOCK_DIR=" + root.File("lock")});
        const std::string status = Describe(demo.WaitForEnd(180s));
        EXPECT_EQ(status, "exit status 0") << demo.Output();
        if (status != "exit status 0") return "";
        std::string output = demo.Output();
        output.erase(output.find_last_not_of('\n') + 1);
        const std::string report = output.substr(output.rfind('\n') + 1);
        EXPECT_EQ(report.rfind(work + "/savefile/", 0), 0u) << demo.Output();
        EXPECT_TRUE(FileExists(report)) << demo.Output();
        return report;
    }

    TempDir root{"qel-install"};
    const std::string prefix = root.File("moved");
};

TEST_F(Installed, TheFilesAreInBinAndShare)
{
    for (const char* program : {"qel", "qel-demo", "qel-meter-sim"}) {
        struct stat st {};
        ASSERT_EQ(::stat((prefix + "/bin/" + program).c_str(), &st), 0) << program;
        EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << program;
    }
    for (const char* file : {"language.ini", "savemode.xlsx"}) {
        EXPECT_TRUE(ReadFile(prefix + "/share/qel/" + file) == ReadFile(std::string(QEL_SOURCE_DIR) + "/data/" + file))
            << file;
    }
    EXPECT_FALSE(FileExists(root.File("first")));
}

// The demo with its own simulated meter: its working folder gets the installed data files (the
// installed language file is made to choose Italian, so a copy from anywhere else would show),
// and the road ends in a report of the simulator's records.
TEST_F(Installed, TheDemoRunsToAReportWithTheInstalledDataFiles)
{
    const std::string installedLanguage = prefix + "/share/qel/language.ini";
    std::string language = ReadFile(installedLanguage);
    const std::size_t item = language.find("Item=0");
    ASSERT_NE(item, std::string::npos);
    language.replace(item, 6, "Item=2");
    WriteFile(installedLanguage, language);

    const std::string work = root.File("demo work");
    const std::string report = RunDemo(root.File("runs/demo"), {"--records", "4"}, work);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(ReadFile(work + "/language.ini"), language);
    EXPECT_EQ(RunOpenpyxl(kReadReport, report), ExpectedReport("OPM-3 SIM", 4));
    // The run rewrote its working folder's template, never the installed one.
    EXPECT_TRUE(ReadFile(prefix + "/share/qel/savemode.xlsx") ==
                ReadFile(std::string(QEL_SOURCE_DIR) + "/data/savemode.xlsx"));
    EXPECT_EQ(ReadFile(installedLanguage), language);
}

// An installation without its data files: the demo names where it looked, among them the
// installed share/qel/, and makes no working folder.
TEST_F(Installed, TheDemoWithoutTheInstalledDataFilesSaysWhereItLooked)
{
    std::filesystem::remove_all(prefix + "/share/qel");
    const std::string work = root.File("demo work");
    Program demo(prefix + "/bin/qel-demo", {"--auto", "--workdir", work}, root.File("runs/demo"),
                 {"QEL_DEMO_TTY_CLASS=" + root.File("no-sys"), "QEL_DEMO_LOCK_DIR=" + root.File("lock")});
    const std::string status = Describe(demo.WaitForEnd(60s));
    EXPECT_NE(status, "exit status 0") << demo.Output();
    EXPECT_NE(status, "still running") << demo.Output();
    EXPECT_NE(demo.Output().find("qel-demo: language.ini and savemode.xlsx are in none of " + prefix + "/share/qel"),
              std::string::npos)
        << demo.Output();
    EXPECT_FALSE(FileExists(work));
}

// The installed simulator plays the meter on its own; the demo joins it through --port.
TEST_F(Installed, TheDemoJoinsTheInstalledSimulator)
{
    Program sim(prefix + "/bin/qel-meter-sim", {"--records", "5", "--id", "INSTALLED SIM"}, root.File("runs/sim"), {});
    ASSERT_TRUE(sim.WaitForOutput("\n", 60s)) << sim.Output();
    const std::string device = sim.Output().substr(0, sim.Output().find('\n'));
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << sim.Output();

    const std::string work = root.File("sim work");
    const std::string report = RunDemo(root.File("runs/sim-demo"), {"--port", device}, work);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(RunOpenpyxl(kReadReport, report), ExpectedReport("INSTALLED SIM", 5));

    ASSERT_EQ(::kill(sim.Pid(), SIGTERM), 0);
    EXPECT_EQ(Describe(sim.WaitForEnd(15s)), "exit status 0") << sim.Output();
}

// The console in a working folder prepared as the README says (mkdir -p savefile, the two data
// files copied from share/qel/): its window shows with nothing on standard error, and SIGTERM ends
// it with exit status 0.
TEST_F(Installed, TheConsoleStartsInAWorkingFolderPreparedFromShare)
{
    const std::string work = root.File("qel");
    std::filesystem::create_directories(work + "/savefile");
    for (const char* file : {"language.ini", "savemode.xlsx"})
        std::filesystem::copy_file(prefix + "/share/qel/" + file, work + "/" + file);
    Program console(prefix + "/bin/qel", {}, work, {});
    ASSERT_TRUE(WaitForMappedWindows(console, 1, 60s)) << Describe(console.WaitForEnd(0ms)) << "\n" << console.Output();
    EXPECT_EQ(console.Output(), "");
    ASSERT_EQ(::kill(console.Pid(), SIGTERM), 0);
    EXPECT_EQ(Describe(console.WaitForEnd(15s)), "exit status 0") << console.Output();
    EXPECT_EQ(ListFolder(work + "/savefile"), std::vector<std::string>{});
}

}  // namespace
