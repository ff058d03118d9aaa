// The parsers of the files Linux publishes: os-release, /proc/meminfo, /proc/self/mountinfo,
// device-mapper UUIDs, one-value sysfs files and process names, on raw bytes.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);

    // A name that goes into a report line: shown text only.
    if (const auto name = health::osReleasePrettyName(bytes)) {
        ZUZ_FUZZ_CHECK(!name->empty());
        ZUZ_FUZZ_CHECK(platform::isValidUtf8(*name));
        for (char c : *name)
            ZUZ_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }

    if (const auto percent = health::memoryAvailablePercent(bytes))
        ZUZ_FUZZ_CHECK(*percent >= 0 && *percent <= 100);

    for (const health::MountEntry& entry : health::parseMountInfo(bytes)) {
        ZUZ_FUZZ_CHECK(!entry.fileSystem.empty());
        ZUZ_FUZZ_CHECK(entry.fileSystem.find_first_of(" \n") == std::string::npos);
        ZUZ_FUZZ_CHECK(entry.mountPoint.size() <= bytes.size());
    }

    if (const auto type = health::dmCryptType(bytes)) {
        ZUZ_FUZZ_CHECK(platform::trimmed(bytes).substr(0, 6) == "CRYPT-");
        ZUZ_FUZZ_CHECK(*type != "VERITY" && *type != "INTEGRITY");
    }

    if (const auto value = health::sysfsValue(bytes))
        for (char c : *value)
            ZUZ_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 &&
                           static_cast<unsigned char>(c) < 0x7F);

    // A process name on one line, at most 32 characters, valid UTF-8.
    const std::string shown = health::shownProcessName(bytes);
    ZUZ_FUZZ_CHECK(platform::isValidUtf8(shown));
    ZUZ_FUZZ_CHECK(shown.find_first_of("\n\r") == std::string::npos);
    size_t characters = 0;
    for (char c : shown)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    ZUZ_FUZZ_CHECK(characters <= health::longestProcessName);

    if (const auto device = health::deviceNumber(bytes))
        ZUZ_FUZZ_CHECK(bytes.find(':') != std::string_view::npos);
    return 0;
}
