#include "engine/CacheCleaner.h"

namespace zuz {
CleanupResult CacheCleaner::clean(const std::vector<ScanResult>&, const Commands&, const MoveToTrash&,
                                  const Log&) const {
    return {};
}
std::optional<std::string> CacheCleaner::defaultCommands() { return std::nullopt; }
std::error_code CacheCleaner::defaultMoveToTrash(const std::string&) {
    return std::make_error_code(std::errc::not_supported);
}
} // namespace zuz
