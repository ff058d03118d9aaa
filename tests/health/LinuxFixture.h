#pragma once

// Fixture trees standing in for /etc, /proc and /sys, for the tests of the Linux rows.

#include "health/LinuxChecks.h"
#include "platform/SystemFiles.h"
#include "support/HealthRowSupport.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace zuz::test {

using health::LinuxSources;
using platform::VolumeFacts;

// Files, folders and links of a fixture tree: a path ending in "/" is a folder, one whose
// content begins with "->" a symbolic link.
using Tree = std::map<std::string, std::string>;

class Fixture {
public:
    explicit Fixture(const Tree& tree) {
        for (const auto& [path, content] : tree) {
            const std::filesystem::path full = dir_.path() + path;
            if (path.ends_with('/')) {
                std::filesystem::create_directories(full);
                continue;
            }
            std::filesystem::create_directories(full.parent_path());
            if (content.starts_with("->")) {
                std::filesystem::create_symlink(content.substr(2), full);
                continue;
            }
            std::ofstream(full, std::ios::binary) << content;
        }
    }
    LinuxSources sources(std::optional<std::string> kernel = "6.1.0-18-amd64",
                         std::optional<VolumeFacts> facts = VolumeFacts{}) const {
        LinuxSources sources;
        sources.files = zuz::platform::SystemFiles(dir_.path());
        sources.kernelRelease = [kernel] {
            return kernel;
        };
        sources.volumeFacts = [facts](const std::string&) {
            return facts;
        };
        sources.home = "/home/someone";
        return sources;
    }
    std::string path(const std::string& relative) const { return dir_.path() + relative; }

private:
    zuz::test::TempDir dir_{"zuz-system"};
};

inline void expectRow(const HealthCheck& row, const std::string& name, const std::string& status,
                      const std::string& detail, const std::string& context) {
    EXPECT_EQ(row.name, name) << context;
    EXPECT_EQ(row.status, status) << context;
    EXPECT_EQ(row.detail, detail) << context;
}

struct Case {
    const char* what;
    Tree tree;
    const char* status;
    std::string detail;
};

inline Tree merged(std::initializer_list<Tree> parts) {
    Tree tree;
    for (const Tree& part : parts)
        tree.insert(part.begin(), part.end());
    return tree;
}

inline VolumeFacts onDevice(uint32_t major, uint32_t minor, uint64_t mount = 0) {
    return {false, major, minor, mount};
}

inline Tree dm(const std::string& at, const std::string& name, const std::string& uuid) {
    return {{at + "/dm/name", name + "\n"},
            {at + "/dm/uuid", uuid + "\n"},
            {at + "/uevent", "DEVNAME=" + name + "\n"}};
}

} // namespace zuz::test
