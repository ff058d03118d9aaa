#include "health/HealthMonitor.h"

#include "health/HealthRows.h"
#include "support/HealthRowSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using zuz::HealthCheck;
using zuz::HealthMonitor;
using zuz::HealthRowId;
using zuz::test::rowFor;

namespace {

// Recorded outputs of the system tools on a MacBook, keyed by executable; a missing key stands
// for a tool that failed.
using Outputs = std::map<std::string, std::optional<std::string>>;

const char* const swVers =
    "ProductName:\t\tmacOS\nProductVersion:\t\t14.5\nBuildVersion:\t\t23F79\n";
const char* const memoryPressure =
    "The system has 17179869184 (1048576 pages with a page size of 16384).\n"
    "\n"
    "Stats: \n"
    "Pages free: 6452 \n"
    "Pages purgeable: 1873 \n"
    "Pages purged: 0 \n"
    "\n"
    "Swap I/O:\n"
    "Swapins: 0 \n"
    "Swapouts: 0 \n"
    "\n"
    "File I/O:\n"
    "Pageins: 3402231 \n"
    "Pageouts: 15820 \n"
    "\n"
    "System-wide memory free percentage: 57%\n";
const char* const processList =
    "    1 /sbin/launchd\n"
    "12840 /usr/libexec/logd\n"
    "412608 /Applications/Safari.app/Contents/MacOS/Safari\n"
    "  3024 /usr/sbin/distnoted\n"
    "1048576 /Applications/Xcode.app/Contents/MacOS/Xcode\n"
    "204800 /System/Library/CoreServices/Finder.app/Contents/MacOS/Finder\n"
    " 98304 /Applications/Visual Studio Code.app/Contents/MacOS/Electron\n";
const char* const batteryOutput =
    "Now drawing from 'Battery Power'\n"
    " -InternalBattery-0 (id=21495907)\t82%; discharging; 5:12 remaining present: true\n";
const char* const snapshots = "Snapshots for disk /:\n"
                              "com.apple.TimeMachine.2024-06-01-101530.local\n"
                              "com.apple.TimeMachine.2024-06-01-111602.local\n";
const char* const fileVaultOn = "FileVault is On.\n";

Outputs healthyMac() {
    return {{"/usr/bin/sw_vers", swVers},   {"/usr/bin/memory_pressure", memoryPressure},
            {"/bin/ps", processList},       {"/usr/bin/pmset", batteryOutput},
            {"/usr/bin/tmutil", snapshots}, {"/usr/bin/fdesetup", fileVaultOn}};
}

struct Call {
    std::string executable;
    std::vector<std::string> arguments;
    friend bool operator==(const Call&, const Call&) = default;
};

struct FakeTools {
    Outputs outputs;
    std::vector<Call> calls;

    HealthMonitor monitor(double uptime = 90000) {
        return HealthMonitor(
            [this](const std::string& executable, const std::vector<std::string>& arguments) {
                calls.push_back({executable, arguments});
                auto found = outputs.find(executable);
                return found == outputs.end() ? std::nullopt : found->second;
            },
            [uptime] { return uptime; }, zuz::platform::Profile::macOS);
    }
    // The row `id` with `executable` answering `output`.
    HealthCheck row(HealthRowId id, const std::string& executable,
                    std::optional<std::string> output) {
        outputs = healthyMac();
        outputs[executable] = std::move(output);
        return rowFor(monitor().checks(50000000000, 0), id);
    }
};

void expectRow(const HealthCheck& row, const std::string& status, const std::string& detail,
               const std::string& context) {
    EXPECT_EQ(row.status, status) << context;
    EXPECT_EQ(row.detail, detail) << context;
}

TEST(HealthMonitor, HealthyMacGivesTenRowsInOrderAfterRunningEachToolOnce) {
    FakeTools tools{healthyMac(), {}};
    const std::vector<HealthCheck> rows = tools.monitor(86400 * 3 + 5).checks(30000000000, 1500000);
    const std::vector<std::vector<std::string>> expected = {
        {"Startup Disk", "Healthy", "30 GB available."},
        {"macOS Version", "Info", "14.5, build 23F79"},
        {"Memory Pressure", "Looks fine", "System-wide memory free percentage: 57%."},
        {"Top Memory Apps", "Info",
         "Xcode 1 GB; Safari 402.9 MB; Finder 200 MB; Electron 96 MB; logd 12.5 MB"},
        {"Battery", "Looks fine",
         "Now drawing from 'Battery Power' -InternalBattery-0 (id=21495907)\t82%; discharging; "
         "5:12 remaining present: true"},
        {"Safe Cache Cleanup", "Looks fine",
         "1.5 MB in eligible cache files. Space is recovered when the files leave Trash."},
        {"Personal Storage", "Manual check",
         "Review Downloads, Mail, Trash, and backups in Finder or System Settings."},
        {"Time Machine Snapshots", "Looks fine", "2 local snapshots reported."},
        {"FileVault", "On", "FileVault is On."},
        {"Uptime", "Info", "Last restart was about 3 days ago."},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ((std::vector<std::string>{
                      rows[i].name, std::string(zuz::statusText(rows[i].status)), rows[i].detail}),
                  expected[i]);

    const std::vector<Call> order = {{"/usr/bin/sw_vers", {}},
                                     {"/usr/bin/memory_pressure", {}},
                                     {"/bin/ps", {"-axww", "-o", "rss=,comm="}},
                                     {"/usr/bin/pmset", {"-g", "batt"}},
                                     {"/usr/bin/tmutil", {"listlocalsnapshots", "/"}},
                                     {"/usr/bin/fdesetup", {"status"}}};
    EXPECT_EQ(tools.calls, order);
}

TEST(HealthMonitor, EveryFailureStaysInItsOwnRow) {
    FakeTools tools; // every tool fails
    const std::vector<HealthCheck> rows = tools.monitor(0).checks(std::nullopt, 0);
    const std::vector<std::vector<std::string>> expected = {
        {"Startup Disk", "Unknown", "Could not read available disk space."},
        {"macOS Version", "Unknown", "Could not read macOS version."},
        {"Memory Pressure", "Unknown", "Could not read memory pressure."},
        {"Top Memory Apps", "Unknown", "Could not read process memory usage."},
        {"Battery", "Manual check", "Battery status is not available on this Mac."},
        {"Safe Cache Cleanup", "Looks fine",
         "Zero KB in eligible cache files. Space is recovered when the files leave Trash."},
        {"Personal Storage", "Manual check",
         "Review Downloads, Mail, Trash, and backups in Finder or System Settings."},
        {"Time Machine Snapshots", "Unknown", "Could not read local snapshot list."},
        {"FileVault", "Manual check",
         "macOS did not expose FileVault status here. Check System Settings > Privacy & "
         "Security > FileVault."},
        {"Uptime", "Info", "Last restart was about 0 days ago."},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ((std::vector<std::string>{
                      rows[i].name, std::string(zuz::statusText(rows[i].status)), rows[i].detail}),
                  expected[i]);
    EXPECT_EQ(tools.calls.size(), 6u);
}

TEST(HealthMonitor, EmptyOutputsKeepTheOrder) {
    FakeTools tools;
    for (const auto& [tool, output] : healthyMac())
        tools.outputs[tool] = std::string();
    const std::vector<HealthCheck> rows = tools.monitor().checks(0, 0);
    const std::vector<std::string> names = {"Startup Disk",     "macOS Version",
                                            "Memory Pressure",  "Top Memory Apps",
                                            "Battery",          "Safe Cache Cleanup",
                                            "Personal Storage", "Time Machine Snapshots",
                                            "FileVault",        "Uptime"};
    ASSERT_EQ(rows.size(), names.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].name, names[i]);
    expectRow(rowFor(rows, HealthRowId::systemVersion), "Info", "Version unavailable.", "sw_vers");
    expectRow(rowFor(rows, HealthRowId::memory), "Info", "Memory pressure command completed.",
              "memory_pressure");
    expectRow(rowFor(rows, HealthRowId::topMemoryApps), "Info", "No process memory data returned.",
              "ps");
    expectRow(rowFor(rows, HealthRowId::battery), "Info", "No internal battery reported.", "pmset");
    expectRow(rowFor(rows, HealthRowId::localSnapshots), "Looks fine",
              "0 local snapshots reported.", "tmutil");
    expectRow(rowFor(rows, HealthRowId::diskEncryption), "Info", "No status output.", "fdesetup");
}

TEST(HealthMonitor, DiskAndCacheThresholds) {
    struct Case {
        uint64_t bytes;
        const char* status;
    };
    FakeTools tools;
    const HealthMonitor monitor = tools.monitor();
    const Case disk[] = {{0, "Low"},
                         {9999999999, "Low"},
                         {10000000000, "Tight"},
                         {24999999999, "Tight"},
                         {25000000000, "Healthy"},
                         {std::numeric_limits<uint64_t>::max(), "Healthy"}};
    for (const Case& c : disk)
        EXPECT_EQ(monitor.checks(c.bytes, 0)[0].status, c.status) << c.bytes;
    EXPECT_EQ(monitor.checks(9999999999, 0)[0].detail, "10 GB available.");

    const Case cache[] = {{0, "Looks fine"},
                          {10000000000, "Looks fine"},
                          {10000000001, "Worth running"},
                          {std::numeric_limits<uint64_t>::max(), "Worth running"}};
    for (const Case& c : cache)
        EXPECT_EQ(monitor.checks(0, c.bytes)[5].status, c.status) << c.bytes;
    EXPECT_EQ(monitor.checks(0, 12345678901)[5].detail,
              "12.35 GB in eligible cache files. Space is recovered when the files leave Trash.");
}

TEST(HealthMonitor, MacOSVersionRow) {
    struct Case {
        std::string output;
        std::string detail;
    };
    const Case cases[] = {
        {swVers, "14.5, build 23F79"},
        {"ProductName:\tMac OS X\nProductVersion:\t10.15.7\nBuildVersion:\t19H2\n",
         "10.15.7, build 19H2"},
        {"BuildVersion: 23F79\r\nProductVersion: 14.5\r\n", "14.5, build 23F79"},
        {"ProductVersion:\t14.5", "14.5"},
        {"ProductVersion:\t14.5\nProductVersion:\t99\n", "14.5"}, // the first line counts
        {"productversion: 14.5\n ProductVersion: 14.5\n", "Version unavailable."},
        {"ProductName: macOS\n", "Version unavailable."},
        // Intended: a build without a version still gets the leading separator.
        {"BuildVersion:\t23F79\n", ", build 23F79"},
        {"ProductVersion:\t14.6 beta: 2\n", "14.6 beta: 2"},
        {std::string("ProductVersion:\t14\0.5\xFF\n", 23), std::string("14\0.5\xFF", 6)},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::systemVersion, "/usr/bin/sw_vers", c.output), "Info",
                  c.detail, c.output);
}

TEST(HealthMonitor, MemoryPressureRow) {
    struct Case {
        std::string output;
        const char* status;
        const char* detail;
    };
    const std::string phrase = "System-wide memory free percentage: ";
    const char* const completed = "Memory pressure command completed.";
    const Case cases[] = {
        {phrase + "9%\n", "Low", "System-wide memory free percentage: 9%."},
        {phrase + "10%\n", "Tight", "System-wide memory free percentage: 10%."},
        {phrase + "19%\n", "Tight", "System-wide memory free percentage: 19%."},
        {phrase + "20%\n", "Looks fine", "System-wide memory free percentage: 20%."},
        {phrase + "0%", "Low", "System-wide memory free percentage: 0%."},
        {phrase + "007%", "Low", "System-wide memory free percentage: 7%."},
        {"The system has 8 GB.\n" + phrase + "57%\n", "Looks fine",
         "System-wide memory free percentage: 57%."},
        {"The system has 17179869184 pages.\n", "Info", completed},
        {"system-wide memory free percentage: 57%\n", "Info", completed},
        {phrase + "%\n" + phrase + "57%\n", "Info", completed}, // only the first line counts
        {phrase + "5\xC2\xB2%\n", "Info", completed},           // superscript two
        {phrase + "\xC2\xBD%\n", "Info", completed},            // one half
        {phrase + "\xD9\xA5\xD9\xA7%\n", "Info", completed},    // Arabic-Indic digits
        {phrase + "\xE4\xB8\x89%\n", "Info", completed},        // Han numeral three
        {phrase + "99999999999999999999%\n", "Info", completed},
        {phrase + "9223372036854775807%\n", "Looks fine",
         "System-wide memory free percentage: 9223372036854775807%."},
        {phrase + "-5%\n", "Low", "System-wide memory free percentage: 5%."}, // signs are dropped
        {phrase + "4\xFF"
                  "2%\n",
         "Looks fine", "System-wide memory free percentage: 42%."},
        {std::string("System-wide memory free percentage: 3\0"
                     "1%",
                     40),
         "Looks fine", "System-wide memory free percentage: 31%."},
        {"", "Info", completed},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::memory, "/usr/bin/memory_pressure", c.output), c.status,
                  c.detail, c.output);
}

TEST(HealthMonitor, TopMemoryAppsRow) {
    struct Case {
        std::string output;
        const char* detail;
    };
    const Case cases[] = {
        // Right-aligned sizes, a path with spaces, largest first, at most five.
        {processList, "Xcode 1 GB; Safari 402.9 MB; Finder 200 MB; Electron 96 MB; logd 12.5 MB"},
        {"  2048 /Applications/My Tool.app/Contents/MacOS/My Tool\n", "My Tool 2 MB"},
        // Equal sizes keep the list's order; equal names stay separate entries.
        {"100 /b/helper\n100 /a/helper\n200 /c/big\n100 /d/other\n",
         "big 200 KB; helper 100 KB; helper 100 KB; other 100 KB"},
        // Size 0, negative, signed, not a number, out of range, missing command.
        {"0 /zero\n-3 /negative\n+5 /plus\nabc /word\n99999999999999999999 /huge\n"
         "9007199254740992 /over\n12\n7 \n",
         "plus 5 KB"},
        {"9007199254740991 /largest\n", "largest 8 EB"},
        {"\t4096\t/usr/bin/tabbed  \n", "tabbed 4 MB"},
        {"1024  /usr/sbin/extra-space\n", "extra-space 1 MB"},
        {"1024 /trailing/slash/\n1 /\n", "slash 1 MB; / 1 KB"},
        {"1024 kernel_task\n", "kernel_task 1 MB"},
        {"1024 /bin/caf\xC3\xA9\n", "caf\xC3\xA9 1 MB"},
        {"10 a\n  \n\t\n", "a 10 KB"},
        {"1 x\r\n", "x 1 KB"}, // the carriage return is trimmed
        {"12 /bin/no-newline", "no-newline 12 KB"},
        {"  \n\n", "No process memory data returned."},
        {"", "No process memory data returned."},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::topMemoryApps, "/bin/ps", c.output), "Info", c.detail,
                  c.output);
}

TEST(HealthMonitor, BatteryRow) {
    struct Case {
        std::string output;
        const char* status;
        std::string detail;
    };
    const char* const noBattery = "No internal battery reported.";
    const Case cases[] = {
        {batteryOutput, "Looks fine",
         "Now drawing from 'Battery Power' -InternalBattery-0 (id=21495907)\t82%; discharging; "
         "5:12 remaining present: true"},
        {"Now drawing from 'AC Power'\n", "Info", noBattery}, // a Mac mini
        {"Now drawing from 'AC Power'\n -internalbattery-0 (id=1)\t100%; charged;\n", "Looks fine",
         "Now drawing from 'AC Power' -internalbattery-0 (id=1)\t100%; charged;"},
        {"  Now drawing from 'AC Power'\n\n   -InternalBattery-0\t95%  \n  present: true \n",
         "Looks fine", "Now drawing from 'AC Power' -InternalBattery-0\t95% present: true"},
        {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=7)\t64%; discharging; "
         "(service BATTERY) present: true\n",
         "Review",
         "Now drawing from 'Battery Power' -InternalBattery-0 (id=7)\t64%; discharging; "
         "(service BATTERY) present: true"},
        {"Internal Battery 50%\n", "Info", noBattery},
        {"", "Info", noBattery},
        // Bytes a tool should never write pass through unchanged.
        {std::string("-InternalBattery-0\0x\xFF\n", 22), "Looks fine",
         std::string("-InternalBattery-0\0x\xFF", 21)},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::battery, "/usr/bin/pmset", c.output), c.status, c.detail,
                  c.output);
}

// `pmset -g batt` in the forms its source prints on macOS 11 to 15: the battery line, then a
// health other than Good in parentheses, failure modes and the low-battery warning level each
// on a line of their own.
TEST(HealthMonitor, BatteryRowInPmsetsOwnForms) {
    struct Case {
        const char* what;
        std::string output;
        const char* status;
    };
    const std::string battery = "Now drawing from 'Battery Power'\n -InternalBattery-0 "
                                "(id=4653155)\t";
    const std::string ac = "Now drawing from 'AC Power'\n -InternalBattery-0 (id=6553699)\t";
    const Case cases[] = {
        {"discharging", battery + "87%; discharging; 4:47 remaining present: true\n", "Looks fine"},
        {"charging", ac + "54%; charging; 1:05 remaining present: true\n", "Looks fine"},
        {"charged", ac + "100%; charged; 0:00 remaining present: true\n", "Looks fine"},
        {"held at 80%", ac + "80%; AC attached; not charging present: true\n", "Looks fine"},
        {"no estimate yet", battery + "99%; discharging; (no estimate) present: true\n",
         "Looks fine"},
        {"fair health",
         battery + "71%; discharging; 2:10 remaining present: true (Fair/Check Battery)\n",
         "Review"},
        {"poor health",
         battery + "43%; discharging; 0:58 remaining present: true (Poor/Permanent Battery "
                   "Failure)\n",
         "Review"},
        {"check battery",
         ac + "100%; charged; 0:00 remaining present: true (Check Battery/Permanent Battery "
              "Failure)\n",
         "Review"},
        {"a failure mode",
         battery + "62%; discharging; 3:12 remaining present: true\n\tfailure: \"Cell "
                   "Imbalance\"\n",
         "Review"},
        {"early warning",
         battery + "9%; discharging; 0:21 remaining present: true\n"
                   "Battery Warning: Early\n",
         "Review"},
        {"final warning",
         battery + "3%; discharging; 0:05 remaining present: true\n"
                   "Battery Warning: Final\n",
         "Review"},
        {"case does not matter",
         battery + "43%; discharging; 0:58 remaining present: true (POOR/permanent battery "
                   "failure)\n",
         "Review"},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::battery, "/usr/bin/pmset", c.output), c.status,
                  zuz::health::flattenedBatteryText(c.output), c.what);
}

TEST(HealthMonitor, TimeMachineSnapshotsRow) {
    const auto listing = [](int count) {
        std::string text = "Snapshots for disk /:\n";
        for (int i = 0; i < count; ++i)
            text +=
                "com.apple.TimeMachine.2024-06-0" + std::to_string(i % 9 + 1) + "-101530.local\n";
        return text;
    };
    struct Case {
        std::string output;
        const char* status;
        const char* detail;
    };
    const Case cases[] = {
        {"", "Looks fine", "0 local snapshots reported."},
        {"Snapshots for disk /:\n", "Looks fine", "0 local snapshots reported."},
        {listing(1), "Looks fine", "1 local snapshot reported."},
        {listing(8), "Looks fine", "8 local snapshots reported."},
        {listing(9), "Review", "9 local snapshots reported."},
        {listing(12), "Review", "12 local snapshots reported."},
        {"com.apple.timemachine.x\nCOM.APPLE.TIMEMACHINE\n", "Looks fine",
         "0 local snapshots reported."},
        {"x com.apple.TimeMachine y", "Looks fine", "1 local snapshot reported."},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::localSnapshots, "/usr/bin/tmutil", c.output), c.status,
                  c.detail, c.output);
}

TEST(HealthMonitor, FileVaultRow) {
    struct Case {
        std::string output;
        const char* status;
        const char* detail;
    };
    const Case cases[] = {
        {"FileVault is On.\n", "On", "FileVault is On."},
        {"FileVault is Off.\n", "Review", "FileVault is Off."},
        {"  FileVault is On.\nEncryption in progress: Percent completed = 42.7\n", "On",
         "FileVault is On.\nEncryption in progress: Percent completed = 42.7"},
        {"FileVault is Off.\nDeferred enablement appears to be active for user 'ana'.\n", "Review",
         "FileVault is Off.\nDeferred enablement appears to be active for user 'ana'."},
        {"FileVault is on.\n", "Info", "FileVault is on."},
        {"FILEVAULT IS OFF.\n", "Info", "FILEVAULT IS OFF."},
        {"FileVault is On", "Info", "FileVault is On"},
        {"Error: this tool needs root.\n", "Info", "Error: this tool needs root."},
        {" \n\t\n", "Info", "No status output."},
        {"", "Info", "No status output."},
    };
    FakeTools tools;
    for (const Case& c : cases)
        expectRow(tools.row(HealthRowId::diskEncryption, "/usr/bin/fdesetup", c.output), c.status,
                  c.detail, c.output);
}

TEST(HealthMonitor, UptimeRow) {
    struct Case {
        double seconds;
        const char* detail;
    };
    const Case cases[] = {
        {0, "Last restart was about 0 days ago."},
        {86399.9, "Last restart was about 0 days ago."},
        {86400, "Last restart was about 1 day ago."},
        {172799, "Last restart was about 1 day ago."},
        {172800, "Last restart was about 2 days ago."},
        {-5, "Last restart was about 0 days ago."},
        {std::nan(""), "Last restart was about 0 days ago."},
        {1e300, "Last restart was about 106751991167300 days ago."},
    };
    FakeTools tools;
    for (const Case& c : cases) {
        const HealthCheck row = tools.monitor(c.seconds).checks(0, 0)[9];
        expectRow(row, "Info", c.detail, std::to_string(c.seconds));
    }
}

} // namespace

namespace {

// Each status has its own text, found again by that text; exactly four ask for attention.
TEST(HealthStatus, TextsAndAttention) {
    using zuz::HealthStatus;
    const std::pair<HealthStatus, bool> attention[] = {
        {HealthStatus::healthy, false},     {HealthStatus::low, true},
        {HealthStatus::tight, true},        {HealthStatus::looksFine, false},
        {HealthStatus::worthRunning, true}, {HealthStatus::review, true},
        {HealthStatus::on, false},          {HealthStatus::info, false},
        {HealthStatus::manualCheck, false}, {HealthStatus::unknown, false},
    };
    for (const auto& [status, needed] : attention) {
        EXPECT_EQ(zuz::needsAttention(status), needed) << zuz::statusText(status);
        EXPECT_EQ(zuz::statusNamed(zuz::statusText(status)), status);
    }
    EXPECT_EQ(zuz::statusNamed("low"), std::nullopt);
    EXPECT_EQ(zuz::statusNamed(""), std::nullopt);
}

// The table holds every row once, in the list's order, with a name in each profile, and the
// monitor builds exactly its rows.
TEST(HealthRows, OneEntryPerRowInOrder) {
    const auto& rows = zuz::healthRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(rows[i].id), i);
        EXPECT_FALSE(rows[i].macName.empty());
        EXPECT_FALSE(rows[i].linuxName.empty());
        EXPECT_EQ(&zuz::healthRow(rows[i].id), &rows[i]);
    }
    for (const auto profile : {zuz::platform::Profile::macOS, zuz::platform::Profile::linuxOS}) {
        const HealthMonitor monitor(
            [](const std::string&, const std::vector<std::string>&) {
                return std::optional<std::string>();
            },
            [] { return 0.0; }, profile);
        const std::vector<HealthCheck> checks = monitor.checks(std::nullopt, std::nullopt);
        ASSERT_EQ(checks.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(checks[i].id, rows[i].id);
            EXPECT_EQ(checks[i].name, rows[i].name(profile));
        }
        expectRow(rowFor(checks, HealthRowId::safeCacheCleanup), "Info", "Not scanned yet.",
                  "before any scan");
    }
}

} // namespace
