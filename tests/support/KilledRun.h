#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zuz::test {

// Leaves in the Trash of `home` (and its user's journal) what a cleanup killed right after each
// claim's info file took its name, before the file moved, leaves behind: the lines its journal
// writer wrote and the info files, no file in Trash/files. With `moved`, the files did move and
// only their marks are missing. For the calling user; `paths` are absolute, of files in place.
::testing::AssertionResult leaveKilledRun(const std::string& home,
                                          const std::vector<std::string>& paths, bool moved);

} // namespace zuz::test
