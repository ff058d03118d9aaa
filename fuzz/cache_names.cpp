// The name rules of the three targets: the safety properties always, and agreement with the
// rules written as regular expressions for names where the regular-expression engines of the
// platforms agree.
#include "FuzzSupport.h"
#include "engine/CacheTarget.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <regex>

using namespace zuz;
using namespace zuz::fuzz;

namespace {

bool matches(const std::string& name, const std::regex& pattern) {
    return std::regex_search(name, pattern);
}

const std::regex version("^[0-9]+(\\.[0-9]+){1,3}$");
const std::regex hexPair("^[0-9a-fA-F]{2}$");
const std::regex module("^[0-9A-Z]+$");
const std::regex lowerHexPair("^[0-9a-f]{2}$");
const std::regex wheelHash("^([0-9a-f]{50}|[0-9a-f]{56})$");

bool endsWith(const std::string& name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           std::string_view(name).substr(name.size() - suffix.size()) == suffix;
}

struct Expected {
    bool directory;
    bool file;
};

Expected reference(CacheTarget target, size_t depth, const std::string& name) {
    if (name.empty() || name[0] == '.')
        return {false, false};
    if (target == CacheTarget::afterEffects)
        return {
            (depth == 1 && matches(name, version)) ||
                (depth == 2 && name.rfind("Disk Cache - ", 0) == 0 && endsWith(name, ".noindex")) ||
                (depth == 3 && matches(name, hexPair)),
            depth == 4 && endsWith(name, ".aecache")};
    if (target == CacheTarget::xcode)
        return {depth == 1 && matches(name, module), depth == 2 && endsWith(name, ".pcm")};
    if (target == CacheTarget::pip)
        return {(depth >= 1 && depth <= 3 && matches(name, lowerHexPair)) ||
                    (depth == 4 && matches(name, wheelHash)),
                depth == 5 && endsWith(name, ".whl")};
    return {false, false};
}

// A pattern's "$" also matches before a final line terminator in some engines; a NUL never
// reaches the rules (the scanner refuses it first); no file name is longer than 255 bytes. The
// reference is not asked about those.
bool referenceApplies(const std::string& name) {
    if (name.size() > 255 || name.find('\0') != std::string::npos || !platform::isValidUtf8(name))
        return false;
    if (!name.empty()) {
        const unsigned char last = static_cast<unsigned char>(name.back());
        if (last == '\n' || last == '\r' || last == '\v' || last == '\f')
            return false;
        if (endsWith(name, "\xC2\x85") || endsWith(name, "\xE2\x80\xA8") ||
            endsWith(name, "\xE2\x80\xA9"))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const CacheTarget target =
        CacheTarget::allCases()[provider.ConsumeIntegralInRange<size_t>(0, 2)];
    const size_t depth = provider.ConsumeIntegralInRange<size_t>(1, 7);
    std::vector<std::string> components;
    for (size_t i = 1; i < depth; ++i)
        components.push_back(provider.ConsumeRandomLengthString(64));
    components.push_back(provider.ConsumeRemainingBytesAsString());
    const std::string& name = components.back();

    const std::span<const std::string> path(components);
    const bool directory = target.allowsDirectory(path);
    const bool file = target.allowsFile(path);

    ZUZ_FUZZ_CHECK(!target.allowsDirectory({}) && !target.allowsFile({}));
    // Hidden entries are never entered or collected.
    if (!name.empty() && name[0] == '.')
        ZUZ_FUZZ_CHECK(!directory && !file);
    if (name.empty())
        ZUZ_FUZZ_CHECK(!directory && !file);
    // Each depth holds either directories or files of a target, never both.
    ZUZ_FUZZ_CHECK(!(directory && file));
    ZUZ_FUZZ_CHECK(depth <= 5 || (!directory && !file));
    // Only the last element is judged.
    std::vector<std::string> other = components;
    for (size_t i = 0; i + 1 < other.size(); ++i)
        other[i] = "x";
    ZUZ_FUZZ_CHECK(target.allowsDirectory(std::span<const std::string>(other)) == directory);
    ZUZ_FUZZ_CHECK(target.allowsFile(std::span<const std::string>(other)) == file);

    if (referenceApplies(name)) {
        const Expected expected = reference(target, depth, name);
        ZUZ_FUZZ_CHECK(directory == expected.directory);
        ZUZ_FUZZ_CHECK(file == expected.file);
    }
    return 0;
}
