#pragma once

#include <string>

namespace zuz {

// One row of the "Daily Health" list.
struct HealthCheck {
    std::string name;
    std::string status;
    std::string detail;
};

} // namespace zuz
