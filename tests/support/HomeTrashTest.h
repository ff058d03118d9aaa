#pragma once

// Engine tests that clean into the real Trash of a temporary home.

#include "support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace zuz::test {

// A fixed process list: a compiler that another test runs as this user must not make the Xcode
// target busy here.
inline std::optional<std::string> idle() {
    return std::string("/sbin/init\n");
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Trash and the state folder follow a temporary home's; skipped where the system Trash
// ignores the home, and as root, which the cache engine refuses.
class HomeTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZUZ_TRASH_FOLLOWS_HOME
        GTEST_SKIP() << "the system Trash here ignores the home directory";
#endif
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0";
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_STATE_HOME");
    }
};

} // namespace zuz::test
