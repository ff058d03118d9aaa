// The Linux rows over fixture trees standing in for /etc, /proc and /sys, and once over this
// machine's own.
#include "LinuxFixture.h"
#include "health/HealthMonitor.h"
#include "health/Parsers.h"
#include "support/HealthRowSupport.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zuz::HealthCheck;
using zuz::HealthRowId;
using zuz::health::LinuxSources;
using zuz::platform::VolumeFacts;
using namespace zuz::test;

// System Version -----------------------------------------------------------------------------

const std::string debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
                           "GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n";

const Case versionCases[] = {
    {"etc",
     {{"/etc/os-release", debian}},
     "Info",
     "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
    {"usr/lib only",
     {{"/usr/lib/os-release", "PRETTY_NAME='Arch Linux'\n"}},
     "Info",
     "Arch Linux, kernel 6.1.0-18-amd64"},
    {"etc first",
     {{"/etc/os-release", "PRETTY_NAME=Alpine\n"}, {"/usr/lib/os-release", debian}},
     "Info",
     "Alpine, kernel 6.1.0-18-amd64"},
    {"relative link, as Debian ships it",
     {{"/etc/os-release", "->../usr/lib/os-release"}, {"/usr/lib/os-release", debian}},
     "Info",
     "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
    {"no PRETTY_NAME",
     {{"/etc/os-release", "NAME=Gentoo\nID=gentoo\n"}},
     "Info",
     "Linux, kernel 6.1.0-18-amd64"},
    {"escapes and comments",
     {{"/etc/os-release", "# PRETTY_NAME=no\nPRETTY_NAME=\"Fedora \\\"Linux\\\" 40 \\$x\"\n"}},
     "Info",
     "Fedora \"Linux\" 40 $x, kernel 6.1.0-18-amd64"},
    {"last assignment wins",
     {{"/etc/os-release", "PRETTY_NAME=One\nPRETTY_NAME=Two\n"}},
     "Info",
     "Two, kernel 6.1.0-18-amd64"},
    {"open quote", {{"/etc/os-release", "PRETTY_NAME=\"Debian\n"}}, "Info", "Version unavailable."},
    {"control character",
     {{"/etc/os-release", "PRETTY_NAME=\"A\tB\"\n"}},
     "Info",
     "Version unavailable."},
    {"not UTF-8", {{"/etc/os-release", "PRETTY_NAME=\"\xff\"\n"}}, "Info", "Version unavailable."},
    {"neither file", {}, "Unknown", "Could not read the system version."},
    {"a folder in its place",
     {{"/etc/os-release/", ""}},
     "Unknown",
     "Could not read the system version."},
    {"long, with the name at its end",
     {{"/etc/os-release", std::string(60000, '#') + "\nPRETTY_NAME=Debian\n"}},
     "Info",
     "Debian, kernel 6.1.0-18-amd64"},
    {"too long to be one",
     {{"/etc/os-release", "PRETTY_NAME=" + std::string(65536, 'x') + "\n"}},
     "Unknown",
     "Could not read the system version."},
};

TEST(LinuxChecks, SystemVersion) {
    for (const Case& c : versionCases) {
        const Fixture fixture(c.tree);
        expectRow(zuz::health::systemVersionCheck(fixture.sources()), "System Version", c.status,
                  c.detail, c.what);
    }
    const Fixture fixture({{"/etc/os-release", debian}});
    expectRow(zuz::health::systemVersionCheck(fixture.sources(std::nullopt)), "System Version",
              "Info", "Debian GNU/Linux 12 (bookworm)", "no kernel release");
}

// Memory Pressure ----------------------------------------------------------------------------

std::string meminfo(const std::string& total, const std::string& available) {
    std::string text = "MemTotal:       " + total + " kB\nMemFree:          123456 kB\n";
    if (!available.empty())
        text += "MemAvailable:   " + available + " kB\n";
    return text + "Buffers:           1024 kB\n";
}

const Case memoryCases[] = {
    {"97",
     {{"/proc/meminfo", meminfo("16000000", "15520000")}},
     "Looks fine",
     "System-wide memory available: 97%."},
    {"20",
     {{"/proc/meminfo", meminfo("1000", "200")}},
     "Looks fine",
     "System-wide memory available: 20%."},
    {"19.9",
     {{"/proc/meminfo", meminfo("1000", "199")}},
     "Tight",
     "System-wide memory available: 19%."},
    {"10",
     {{"/proc/meminfo", meminfo("1000", "100")}},
     "Tight",
     "System-wide memory available: 10%."},
    {"9", {{"/proc/meminfo", meminfo("1000", "99")}}, "Low", "System-wide memory available: 9%."},
    {"huge figures",
     {{"/proc/meminfo", meminfo("18446744073709551615", "18446744073709551615")}},
     "Looks fine",
     "System-wide memory available: 100%."},
    {"without MemAvailable (before Linux 3.14)",
     {{"/proc/meminfo", meminfo("1000", "")}},
     "Info",
     "Memory available was not reported."},
    {"zero total",
     {{"/proc/meminfo", meminfo("0", "0")}},
     "Info",
     "Memory available was not reported."},
    {"not a number",
     {{"/proc/meminfo", meminfo("1000", "-5")}},
     "Info",
     "Memory available was not reported."},
    {"absent", {}, "Unknown", "Could not read memory usage."},
};

TEST(LinuxChecks, MemoryAvailable) {
    for (const Case& c : memoryCases) {
        const Fixture fixture(c.tree);
        expectRow(zuz::health::memoryAvailableCheck(fixture.sources()), "Memory Pressure", c.status,
                  c.detail, c.what);
    }
}

// Top Memory Apps ----------------------------------------------------------------------------

std::string status(const std::string& name, const std::string& rss) {
    std::string text = "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\n";
    if (!rss.empty())
        text += "VmRSS:\t  " + rss + " kB\n";
    return text + "Threads:\t1\n";
}

TEST(LinuxChecks, TopMemoryAppsNameProgramsByWhatTheyRun) {
    using namespace std::string_literals;
    const std::string chromiumArgv0 =
        "/usr/lib/chromium/chromium --type=renderer --user-data-dir=/home/someone/.config/"
        "chromium/Profile 1 " +
        std::string(1500, 'x');
    const Fixture fixture({
        // The task name is cut to 15 bytes; the program's name is not.
        {"/proc/100/status", status("app_responsiven", "307200")},
        {"/proc/100/exe", "->/build/app_responsiveness_tests"},
        {"/proc/100/cmdline", "/build/app_responsiveness_tests\0--gtest_filter=x\0"s},
        // argv[0] holding a whole command line is never shown.
        {"/proc/150/status", status("chromium", "524288")},
        {"/proc/150/exe", "->/usr/lib/chromium/chromium"},
        {"/proc/150/cmdline", chromiumArgv0 + "\0"s},
        // A path with spaces stays whole.
        {"/proc/200/status", status("Web Content", "1048576")},
        {"/proc/200/exe", "->/opt/My Browser/web content"},
        // No readable program link (another user's process, a zombie): the task name, whatever
        // argv says.
        {"/proc/300/status", status("kworker-ish", "2048")},
        {"/proc/300/cmdline", "sshd: someone@pts/0\0"s},
        // A program replaced since it started.
        {"/proc/350/status", status("updated", "4096")},
        {"/proc/350/exe", "->/usr/bin/updated (deleted)"},
        // Kernel threads have no resident size.
        {"/proc/2/status", status("kthreadd", "")},
        // A name with a line break cannot forge a second line of the report.
        {"/proc/400/status", status("evil", "1024")},
        {"/proc/400/exe", "->/tmp/evil\nname"},
        {"/proc/500/status", status("zero", "0")},
        {"/proc/500/exe", "->/usr/bin/zero"},
        {"/proc/600/status", status("long", "512")},
        {"/proc/600/exe", "->/opt/" + std::string(40, 'n')},
        {"/proc/self", "->100"},
        {"/proc/meminfo", meminfo("1000", "500")},
    });
    const LinuxSources sources = fixture.sources();
    auto entries = zuz::health::linuxProcessMemory(sources);
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(),
              [](const auto& a, const auto& b) { return a.rssKB > b.rssKB; });
    EXPECT_EQ(*entries,
              (std::vector<zuz::health::ProcessMemory>{{"web content", 1048576},
                                                       {"chromium", 524288},
                                                       {"app_responsiveness_tests", 307200},
                                                       {"updated", 4096},
                                                       {"kworker-ish", 2048},
                                                       {"evil?name", 1024},
                                                       {std::string(31, 'n') + "\u2026", 512}}));
    const zuz::HealthMonitor monitor({}, {}, zuz::platform::Profile::linuxOS, sources);
    const HealthCheck row = monitor.topMemoryConsumersCheck();
    EXPECT_EQ(row.status, "Info");
    EXPECT_EQ(row.detail, "web content 1 GB; chromium 512 MB; app_responsiveness_tests 300 MB; "
                          "updated 4 MB; kworker-ish 2 MB");

    const Fixture empty({});
    expectRow(zuz::HealthMonitor({}, {}, zuz::platform::Profile::linuxOS, empty.sources())
                  .topMemoryConsumersCheck(),
              "Top Memory Apps", "Unknown", "Could not read process memory usage.", "no /proc");
}

// Over this machine's /proc: a process that put a whole command line into argv[0] with
// `exec -a`, as Chromium's children do, gives the row no part of it.
TEST(LinuxChecks, TopMemoryAppsOfARealRenamedProcessShowNoArgv) {
    const std::string argv0 = "/usr/lib/chromium/chromium --type=renderer "
                              "--user-data-dir=/home/someone/.config/chromium/Profile 1 " +
                              std::string(1500, 'x');
    const char* argv[] = {"bash", "-c", "exec -a \"$0\" /bin/sleep 60", argv0.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/bash", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // Until bash has made its exec, its argv is not yet the renamed one.
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    for (std::string text; text.find("--user-data-dir") == std::string::npos;) {
        ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the renamed sleep ended";
        std::ifstream in(cmdline);
        text.assign(std::istreambuf_iterator<char>(in), {});
        ::usleep(1000);
    }
    const auto entries = zuz::health::linuxProcessMemory(LinuxSources{});
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(entries);
    for (const auto& entry : *entries) {
        EXPECT_EQ(entry.name.find("--"), std::string::npos) << entry.name;
        EXPECT_LE(entry.name.size(), 3 * zuz::health::longestProcessName) << entry.name;
    }
}

TEST(LinuxChecks, ShownProcessNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"sleep", "sleep"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::string(31, 'a') + "\u2026"},
        // Characters, not bytes: 32 two-byte letters fit.
        {[] {
             std::string text;
             for (int i = 0; i < 32; ++i)
                 text += "\u00e9";
             return text;
         }(),
         [] {
             std::string text;
             for (int i = 0; i < 32; ++i)
                 text += "\u00e9";
             return text;
         }()},
        {"tab\there", "tab?here"},
        {"bad\xff", "bad?"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(zuz::health::shownProcessName(name), shown) << name;
}

// Battery ------------------------------------------------------------------------------------

Tree supply(const std::string& name, const Tree& values) {
    Tree tree;
    for (const auto& [file, value] : values)
        tree["/sys/class/power_supply/" + name + "/" + file] = value + "\n";
    return tree;
}

const Tree laptopBattery = supply("BAT0", {{"type", "Battery"},
                                           {"scope", "System"},
                                           {"present", "1"},
                                           {"capacity", "87"},
                                           {"status", "Discharging"}});
const Tree acOffline = supply("AC", {{"type", "Mains"}, {"online", "0"}});
const Tree acOnline = supply("AC", {{"type", "Mains"}, {"online", "1"}});
const Tree mouse = supply(
    "hidpp_battery_0",
    {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}, {"status", "Discharging"}});

const Case batteryCases[] = {
    {"laptop on battery", merged({laptopBattery, acOffline}), "Looks fine",
     "BAT0 87%; discharging; on battery power"},
    {"laptop on AC, health good",
     merged({supply("BAT1", {{"type", "Battery"},
                             {"capacity", "50"},
                             {"status", "Charging"},
                             {"health", "Good"}}),
             acOnline}),
     "Looks fine", "BAT1 50%; charging; on AC power"},
    {"health unknown", supply("BAT0", {{"type", "Battery"}, {"health", "Unknown"}}), "Looks fine",
     "BAT0"},
    {"health bad",
     merged({supply("BAT0", {{"type", "Battery"},
                             {"capacity", "12"},
                             {"status", "Discharging"},
                             {"health", "Overheat"}}),
             acOffline}),
     "Review", "BAT0 12%; discharging; health overheat; on battery power"},
    {"a mouse is not the computer's battery", merged({mouse, acOnline}), "Info",
     "No internal battery reported."},
    {"a mouse beside the battery", merged({laptopBattery, mouse, acOffline}), "Looks fine",
     "BAT0 87%; discharging; on battery power"},
    {"an empty bay", supply("BAT0", {{"type", "Battery"}, {"present", "0"}}), "Info",
     "No internal battery reported."},
    {"AC only (a desktop)", acOnline, "Info", "No internal battery reported."},
    {"nothing listed (a virtual machine)",
     {{"/sys/class/power_supply/", ""}},
     "Info",
     "No internal battery reported."},
    {"two batteries",
     merged({laptopBattery, supply("BAT1", {{"type", "Battery"}, {"capacity", "3"}})}),
     "Looks fine", "BAT0 87%; discharging; BAT1 3%"},
    {"a charge past 100 is no figure", supply("BAT0", {{"type", "Battery"}, {"capacity", "250"}}),
     "Looks fine", "BAT0"},
    {"a negative charge is no figure", supply("BAT0", {{"type", "Battery"}, {"capacity", "-5"}}),
     "Looks fine", "BAT0"},
    {"a charge of 3,000 digits is no figure",
     supply("BAT0", {{"type", "Battery"}, {"capacity", std::string(3000, '9')}}), "Looks fine",
     "BAT0"},
    {"empty and full",
     merged({supply("BAT0", {{"type", "Battery"}, {"capacity", "0"}}),
             supply("BAT1", {{"type", "Battery"}, {"capacity", "100"}})}),
     "Looks fine", "BAT0 0%; BAT1 100%"},
    {"values that are not text",
     supply("BAT0", {{"type", "Battery"},
                     {"capacity", "8\x01"
                                  "7"},
                     {"status", "\xff"}}),
     "Looks fine", "BAT0"},
    {"no folder", {}, "Manual check", "Battery status is not available on this computer."},
};

TEST(LinuxChecks, Battery) {
    for (const Case& c : batteryCases) {
        const Fixture fixture(c.tree);
        expectRow(zuz::health::linuxBatteryCheck(fixture.sources()), "Battery", c.status, c.detail,
                  c.what);
    }
}

// Local Snapshots ----------------------------------------------------------------------------

Tree snapper(const std::string& folder, int count) {
    Tree tree{{folder + "/", ""}};
    for (int i = 1; i <= count; ++i)
        tree[folder + "/" + std::to_string(i) + "/snapshot/"] = "";
    return tree;
}

const Case snapshotCases[] = {
    {"none", {}, "Looks fine", "0 local snapshots reported."},
    {"snapper, one", snapper("/.snapshots", 1), "Looks fine", "1 local snapshot reported."},
    {"snapper, eight", snapper("/.snapshots", 8), "Looks fine", "8 local snapshots reported."},
    {"snapper on / and /home, nine",
     merged({snapper("/.snapshots", 5), snapper("/home/.snapshots", 4)}), "Review",
     "9 local snapshots reported."},
    {"snapper: only numbered folders holding a snapshot",
     merged({snapper("/.snapshots", 2),
             {{"/.snapshots/3/info.xml", "x"}, {"/.snapshots/grub-snapshot.cfg", "x"}}}),
     "Looks fine", "2 local snapshots reported."},
    {"timeshift",
     {{"/timeshift/snapshots/2024-06-01_10-00-01/", ""},
      {"/timeshift/snapshots/2024-06-02_10-00-01/", ""},
      {"/timeshift/snapshots/.hidden/", ""}},
     "Looks fine",
     "2 local snapshots reported."},
    {"timeshift: folders only",
     {{"/timeshift/snapshots/2024-06-01_10-00-01/", ""},
      {"/timeshift/snapshots/notes.txt", "x"},
      {"/timeshift/snapshots/latest", "->2024-06-01_10-00-01"}},
     "Looks fine",
     "1 local snapshot reported."},
};

TEST(LinuxChecks, LocalSnapshots) {
    for (const Case& c : snapshotCases) {
        const Fixture fixture(c.tree);
        expectRow(zuz::health::localSnapshotsCheck(fixture.sources()), "Local Snapshots", c.status,
                  c.detail, c.what);
    }
}

TEST(LinuxChecks, UnreadableSnapshotFolderIsNeverAFalseZero) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; run as an ordinary user (scripts/test does)";
    const std::string rootOnly = "Snapshots are not readable by you (Snapper restricts them to "
                                 "root).";
    const std::pair<std::string, std::pair<const char*, std::string>> folders[] = {
        {"/.snapshots", {"Info", rootOnly}},
        {"/home/.snapshots", {"Info", rootOnly}},
        {"/timeshift/snapshots", {"Unknown", "Could not read local snapshot list."}},
    };
    for (const auto& [folder, row] : folders) {
        const Fixture fixture(snapper(folder, 2));
        ASSERT_EQ(::chmod(fixture.path(folder).c_str(), 0), 0);
        expectRow(zuz::health::localSnapshotsCheck(fixture.sources()), "Local Snapshots", row.first,
                  row.second, folder);
    }
    // Listed, but a snapshot folder that cannot be searched.
    const Fixture fixture(snapper("/.snapshots", 2));
    ASSERT_EQ(::chmod(fixture.path("/.snapshots/1").c_str(), 0), 0);
    expectRow(zuz::health::localSnapshotsCheck(fixture.sources()), "Local Snapshots", "Info",
              rootOnly, "unsearchable snapshot");
    // Timeshift's folder can be listed but not searched: what its entries are cannot be told.
    const Fixture timeshift(Tree{{"/timeshift/snapshots/2024-06-01_10-00-01/", ""}});
    ASSERT_EQ(::chmod(timeshift.path("/timeshift/snapshots").c_str(), 0444), 0);
    expectRow(zuz::health::localSnapshotsCheck(timeshift.sources()), "Local Snapshots", "Unknown",
              "Could not read local snapshot list.", "timeshift listed, not searchable");
}

// The whole list ---------------------------------------------------------------------------

TEST(LinuxChecks, TenRowsFromFilesAloneNeverAProgram) {
    const Fixture fixture(
        merged({{{"/etc/os-release", debian}, {"/proc/meminfo", meminfo("1000", "970")}},
                laptopBattery,
                acOffline,
                snapper("/.snapshots", 3),
                dm("/sys/dev/block/254:1", "luks-home", "CRYPT-LUKS2-x-luks-home")}));
    int calls = 0;
    const zuz::HealthMonitor monitor(
        [&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
            ++calls;
            return std::nullopt;
        },
        [] { return 86400.0; }, zuz::platform::Profile::linuxOS,
        fixture.sources("6.1.0-18-amd64", onDevice(254, 1)));
    const std::vector<HealthCheck> rows = monitor.checks(std::nullopt, 0);
    struct Expected {
        HealthRowId id;
        const char* name;
        const char* status;
        std::string detail;
    };
    const Expected expected[] = {
        {HealthRowId::disk, "Home Disk", "Unknown", "Could not read available disk space."},
        {HealthRowId::systemVersion, "System Version", "Info",
         "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
        {HealthRowId::memory, "Memory Pressure", "Looks fine",
         "System-wide memory available: 97%."},
        {HealthRowId::topMemoryApps, "Top Memory Apps", "Info", "No process memory data returned."},
        {HealthRowId::battery, "Battery", "Looks fine", "BAT0 87%; discharging; on battery power"},
        {HealthRowId::safeCacheCleanup, "Safe Cache Cleanup", "Looks fine",
         "Zero KB in eligible cache files. Space is recovered when the files leave Trash."},
        {HealthRowId::personalStorage, "Personal Storage", "Manual check",
         "Review Downloads, Trash, and backups in your file manager."},
        {HealthRowId::localSnapshots, "Local Snapshots", "Looks fine",
         "3 local snapshots reported."},
        {HealthRowId::diskEncryption, "Disk Encryption", "On",
         "The home folder is on an encrypted volume (dm-crypt LUKS2)."},
        {HealthRowId::uptime, "Uptime", "Info", "Last restart was about 1 day ago."},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (const Expected& row : expected)
        expectRow(rowFor(rows, row.id), row.name, row.status, row.detail, row.name);
    EXPECT_EQ(calls, 0);
}

// This machine ------------------------------------------------------------------------------

TEST(LinuxChecks, ThisMachinesOwnFiles) {
    const zuz::HealthMonitor monitor(
        {}, [] { return 0.0; }, zuz::platform::Profile::linuxOS);
    const std::vector<HealthCheck> rows = monitor.checks(uint64_t(30'000'000'000), 0);
    ASSERT_EQ(rows.size(), 10u);

    // Every Linux machine has a kernel release, /proc/meminfo and a process table with us in it.
    struct utsname system {};
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_EQ(rowFor(rows, HealthRowId::systemVersion).status, "Info");
    EXPECT_THAT(rowFor(rows, HealthRowId::systemVersion).detail,
                testing::EndsWith(", kernel " + std::string(system.release)));
    EXPECT_THAT(rowFor(rows, HealthRowId::memory).detail,
                testing::MatchesRegex("System-wide memory available: [0-9]+%\\."));
    EXPECT_EQ(rowFor(rows, HealthRowId::topMemoryApps).status, "Info");
    const auto processes = zuz::health::linuxProcessMemory(LinuxSources{});
    ASSERT_TRUE(processes);
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(std::any_of(processes->begin(), processes->end(), [&](const auto& p) {
        return p.name == self && p.rssKB > 0;
    })) << self;
    // sysfs lists power supplies (maybe none); snapshots and encryption give one of their
    // statuses.
    EXPECT_THAT(rowFor(rows, HealthRowId::battery).status,
                testing::AnyOf("Looks fine", "Review", "Info"));
    EXPECT_THAT(rowFor(rows, HealthRowId::localSnapshots).status,
                testing::AnyOf("Looks fine", "Review", "Unknown"));
    EXPECT_THAT(rowFor(rows, HealthRowId::diskEncryption).status,
                testing::AnyOf("On", "Review", "Info", "Manual check"));
}

} // namespace
