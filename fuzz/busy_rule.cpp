// The busy rule on arbitrary process lists, against the rule written out plainly.
#include "FuzzSupport.h"
#include "engine/CacheTarget.h"

using namespace zuz;
using namespace zuz::fuzz;

namespace {

// Lower case as the rule compares it: ASCII letters, and the Kelvin sign, whose lower case is
// an ASCII "k"; every other byte as it is.
std::string lower(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (line.substr(i, 3) == "\xE2\x84\xAA") {
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string processName(const std::string& line) {
    std::string last;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('/', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            last = line.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? line : last;
}

bool passes(CacheTarget target, const std::string& name) {
    const auto begins = [&](std::initializer_list<std::string_view> prefixes) {
        for (std::string_view prefix : prefixes)
            if (startsWith(name, prefix))
                return true;
        return false;
    };
    const auto equals = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view candidate : names)
            if (name == candidate)
                return true;
        return false;
    };
    if (target == CacheTarget::afterEffects)
        return begins({"adobe after effects", "adobe premiere", "adobe media encoder",
                       "after effects", "aerender", "dynamiclink"});
    if (target == CacheTarget::xcode)
        return equals({"xcode", "xcodebuild", "xcbuild", "swift-build", "swiftc", "swift-frontend",
                       "xcbbuildservice", "swbbuildservice", "clang", "clang++"});
    if (target == CacheTarget::pip)
        return begins({"python", "pip"}) || name == "uv";
    return false;
}

bool referenceBusy(CacheTarget target, std::string_view list) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start && passes(target, processName(lower(list.substr(start, end - start)))))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view list = asText(data, size);
    for (CacheTarget target : CacheTarget::allCases().first(3))
        ZUZ_FUZZ_CHECK(target.isBusy(list) == referenceBusy(target, list));
    return 0;
}
