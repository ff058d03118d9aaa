#include "system/CommandOutput.h"

namespace zuz::CommandOutput {
std::optional<std::string> read(const std::string&, const std::vector<std::string>&) { return std::nullopt; }
} // namespace zuz::CommandOutput
