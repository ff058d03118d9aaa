#include "engine/CacheTarget.h"

namespace zuz {
std::optional<CacheTarget> CacheTarget::fromRawValue(std::string_view) { return std::nullopt; }
std::string_view CacheTarget::rawValue() const { return {}; }
std::string_view CacheTarget::name() const { return {}; }
std::string_view CacheTarget::description() const { return {}; }
std::span<const std::string_view> CacheTarget::root() const { return {}; }
bool CacheTarget::allowsDirectory(std::span<const std::string>) const { return false; }
bool CacheTarget::allowsFile(std::span<const std::string>) const { return false; }
bool CacheTarget::isBusy(std::string_view) const { return false; }
} // namespace zuz
