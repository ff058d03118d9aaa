#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>

TEST(UniqueFd, ClosesOnDestruction) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    { zuz::platform::UniqueFd fd(raw); }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}
