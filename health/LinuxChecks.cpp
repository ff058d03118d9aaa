#include "health/LinuxChecks.h"

#include "health/HealthRows.h"
#include "health/SharedChecks.h"
#include "platform/ProcessMemory.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <algorithm>

namespace zuz::health {
namespace {

using Listing = platform::SystemFiles::Listing;

constexpr size_t smallFile = 4096;
// Distributions add their own keys; 64 KiB holds any real one with room to spare.
constexpr size_t osReleaseLimit = 65536;
// Device stacks deeper than this are not followed (a loop would never end otherwise).
constexpr int maximumStackDepth = 8;

std::optional<std::string> kernelReleaseOf(const LinuxSources& sources) {
    auto release = sources.kernelRelease ? sources.kernelRelease() : platform::kernelRelease();
    if (!release)
        return std::nullopt;
    return sysfsValue(*release);
}

std::optional<std::string> valueAt(const LinuxSources& sources, const std::string& path) {
    const std::optional<std::string> text = sources.files.read(path, smallFile);
    if (!text)
        return std::nullopt;
    return sysfsValue(*text);
}

// A charge in percent, 0 to 100; anything else is no figure at all.
std::optional<int> batteryCapacity(const LinuxSources& sources, const std::string& path) {
    const std::optional<std::string> text = valueAt(sources, path);
    if (!text || text->empty() || text->size() > 3 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(*text);
    if (value > 100)
        return std::nullopt;
    return value;
}

std::string lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

RowOutcome systemVersionOutcome(const LinuxSources& sources) {
    std::optional<std::string> text = sources.files.read("/etc/os-release", osReleaseLimit);
    if (!text)
        text = sources.files.read("/usr/lib/os-release", osReleaseLimit);
    if (!text)
        return {HealthStatus::unknown, "Could not read the system version."};
    const std::optional<std::string> pretty = osReleasePrettyName(*text);
    if (!pretty)
        return {HealthStatus::info, "Version unavailable."};
    std::string detail = *pretty;
    if (const auto release = kernelReleaseOf(sources); release && !release->empty())
        detail += ", kernel " + *release;
    return {HealthStatus::info, detail};
}

RowOutcome memoryAvailableOutcome(const LinuxSources& sources) {
    const std::optional<std::string> text = sources.files.read("/proc/meminfo", smallFile * 4);
    if (!text)
        return {HealthStatus::unknown, "Could not read memory usage."};
    const std::optional<int64_t> percent = memoryAvailablePercent(*text);
    if (!percent)
        return {HealthStatus::info, "Memory available was not reported."};
    return {memoryStatus(*percent),
            "System-wide memory available: " + std::to_string(*percent) + "%."};
}

std::optional<std::vector<ProcessMemory>> linuxProcessMemory(const LinuxSources& sources) {
    const auto processes = platform::processMemory(sources.files);
    if (!processes)
        return std::nullopt;
    std::vector<ProcessMemory> entries;
    for (const platform::ProcessMemoryUse& process : *processes) {
        if (process.residentKB < 1 || process.residentKB > maximumRssKB)
            continue;
        entries.push_back({shownProcessName(process.name), process.residentKB});
    }
    return entries;
}

RowOutcome linuxBatteryOutcome(const LinuxSources& sources) {
    const std::string folder = "/sys/class/power_supply";
    Listing listing = sources.files.list(folder, 256);
    if (listing.state != Listing::State::listed)
        return {HealthStatus::manualCheck, "Battery status is not available on this computer."};
    std::sort(listing.names.begin(), listing.names.end());
    std::vector<std::string> parts;
    bool review = false;
    bool anyBattery = false;
    std::optional<bool> mainsOnline;
    for (const std::string& supply : listing.names) {
        const std::string base = folder + "/" + supply + "/";
        const std::optional<std::string> type = valueAt(sources, base + "type");
        if (!type)
            continue;
        if (*type == "Mains" || *type == "USB") {
            if (const auto online = valueAt(sources, base + "online"))
                mainsOnline = mainsOnline.value_or(false) || *online == "1";
            continue;
        }
        // Mice, keyboards and headsets report batteries of scope Device.
        if (*type != "Battery" || valueAt(sources, base + "scope") == "Device" ||
            valueAt(sources, base + "present") == "0")
            continue;
        anyBattery = true;
        std::string text = sysfsValue(supply).value_or("battery");
        if (const auto capacity = batteryCapacity(sources, base + "capacity"))
            text += " " + std::to_string(*capacity) + "%";
        parts.push_back(text);
        if (const auto status = valueAt(sources, base + "status"); status && !status->empty())
            parts.push_back(lowercase(*status));
        if (const auto health = valueAt(sources, base + "health");
            health && !health->empty() && *health != "Good" && *health != "Unknown") {
            review = true;
            parts.push_back("health " + lowercase(*health));
        }
    }
    if (!anyBattery)
        return {HealthStatus::info, "No internal battery reported."};
    if (mainsOnline)
        parts.push_back(*mainsOnline ? "on AC power" : "on battery power");
    std::string detail;
    for (const std::string& part : parts)
        detail += (detail.empty() ? "" : "; ") + part;
    return {review ? HealthStatus::review : HealthStatus::looksFine, detail};
}

RowOutcome localSnapshotsOutcome(const LinuxSources& sources) {
    const RowOutcome unreadable = {HealthStatus::unknown, "Could not read local snapshot list."};
    // Stock Snapper makes .snapshots readable by root alone: that is how it is, not a failure.
    const RowOutcome rootOnly = {HealthStatus::info,
                                 "Snapshots are not readable by you (Snapper restricts them to "
                                 "root)."};
    int64_t count = 0;
    // Snapper: numbered folders, each holding the snapshot itself.
    for (const std::string folder : {"/.snapshots", "/home/.snapshots"}) {
        const Listing listing = sources.files.list(folder);
        if (listing.state == Listing::State::unreadable)
            return rootOnly;
        for (const std::string& entry : listing.names) {
            if (entry.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::optional<bool> present =
                sources.files.exists(folder + "/" + entry + "/snapshot");
            if (!present)
                return rootOnly;
            count += *present ? 1 : 0;
        }
    }
    // Timeshift: one folder per snapshot; files beside them are not snapshots.
    const Listing timeshift = sources.files.list("/timeshift/snapshots");
    if (timeshift.state == Listing::State::unreadable)
        return unreadable;
    for (const std::string& entry : timeshift.names) {
        if (entry.starts_with('.'))
            continue;
        const std::optional<bool> folder =
            sources.files.isDirectory("/timeshift/snapshots/" + entry);
        if (!folder)
            return unreadable;
        count += *folder ? 1 : 0;
    }
    return snapshotOutcome(count);
}

namespace {

// What a device stack holds: encrypted all through (the crypt type of its first part), or not,
// with the first device below that is not.
struct StackEncryption {
    std::optional<std::string> type;
    std::string clearDevice; // its /sys folder, when `type` is empty
};

// Every device below `sysPath` counts: one part in the clear leaves some of the file system in
// the clear.
StackEncryption encryptionBelow(const LinuxSources& sources, const std::string& sysPath,
                                int depth) {
    if (depth > maximumStackDepth)
        return {std::nullopt, sysPath};
    if (const auto uuid = valueAt(sources, sysPath + "/dm/uuid"))
        if (const auto type = dmCryptType(*uuid))
            return {std::string(*type), {}};
    Listing slaves = sources.files.list(sysPath + "/slaves", 64);
    if (slaves.state != Listing::State::listed || slaves.names.empty())
        return {std::nullopt, sysPath};
    std::sort(slaves.names.begin(), slaves.names.end());
    std::optional<std::string> shared;
    for (const std::string& slave : slaves.names) {
        StackEncryption below = encryptionBelow(sources, "/sys/class/block/" + slave, depth + 1);
        if (!below.type)
            return below;
        if (!shared)
            shared = below.type;
    }
    return {shared, {}};
}

// The kernel name of the device at a /sys folder ("/sys/class/block/NAME" or a link to it).
std::optional<std::string> kernelName(const LinuxSources& sources, const std::string& sysPath) {
    if (sysPath.starts_with("/sys/class/block/"))
        return sysPath.substr(17);
    return sources.files.linkTargetName(sysPath);
}

// The devices of the btrfs file system that has `sysPath` among its devices, sorted; empty when
// /sys/fs/btrfs names none such.
std::vector<std::string> btrfsDevices(const LinuxSources& sources, const std::string& sysPath) {
    const std::optional<std::string> name = kernelName(sources, sysPath);
    if (!name)
        return {};
    const Listing filesystems = sources.files.list("/sys/fs/btrfs", 4096);
    for (const std::string& uuid : filesystems.names) {
        Listing devices = sources.files.list("/sys/fs/btrfs/" + uuid + "/devices", 4096);
        if (std::find(devices.names.begin(), devices.names.end(), *name) == devices.names.end())
            continue;
        std::sort(devices.names.begin(), devices.names.end());
        std::vector<std::string> paths;
        for (const std::string& device : devices.names)
            paths.push_back("/sys/class/block/" + device);
        return paths;
    }
    return {};
}

// How a block device is called: its device-mapper name, else its kernel name.
std::string deviceName(const LinuxSources& sources, const std::string& sysPath) {
    if (const auto name = valueAt(sources, sysPath + "/dm/name"); name && !name->empty())
        return *name;
    if (const auto uevent = sources.files.read(sysPath + "/uevent", smallFile))
        for (std::string_view line : platform::splitLines(*uevent))
            if (line.starts_with("DEVNAME="))
                if (const auto name = sysfsValue(line.substr(8)); name && !name->empty())
                    return *name;
    return sources.files.linkTargetName(sysPath).value_or("its disk");
}

// The /sys folder of the device a mount source such as /dev/vda2 or /dev/mapper/home names.
std::optional<std::string> deviceOfSource(const LinuxSources& sources, const std::string& source) {
    if (!source.starts_with("/dev/"))
        return std::nullopt;
    std::string name = source.substr(source.rfind('/') + 1);
    if (source.starts_with("/dev/mapper/")) {
        const Listing blocks = sources.files.list("/sys/class/block", 4096);
        for (const std::string& block : blocks.names)
            if (block.starts_with("dm-") &&
                valueAt(sources, "/sys/class/block/" + block + "/dm/name") == name)
                return "/sys/class/block/" + block;
        return std::nullopt;
    }
    if (const auto target = sources.files.linkTargetName(source))
        name = *target; // /dev/disk/by-uuid/... and friends
    if (name.empty() || sources.files.exists("/sys/class/block/" + name) != true)
        return std::nullopt;
    return "/sys/class/block/" + name;
}

} // namespace

RowOutcome diskEncryptionOutcome(const LinuxSources& sources) {
    const std::string home = sources.home.empty() ? platform::homeDirectory() : sources.home;
    const auto facts =
        sources.volumeFacts ? sources.volumeFacts(home) : platform::volumeFacts(home);
    if (home.empty() || !facts)
        return {HealthStatus::manualCheck, "Could not read how the home folder is stored."};
    if (facts->encrypted)
        return {HealthStatus::on, "The home folder is encrypted (fscrypt)."};

    // The mount that holds home: by mount ID, else the deepest mount point above it on its
    // device.
    std::optional<MountEntry> mount;
    if (const auto text = sources.files.read("/proc/self/mountinfo", 4 << 20)) {
        const std::vector<MountEntry> entries = parseMountInfo(*text);
        for (const MountEntry& entry : entries) {
            if (facts->mount != 0) {
                if (entry.id == facts->mount)
                    mount = entry;
                continue;
            }
            const bool above = entry.mountPoint == "/" || home == entry.mountPoint ||
                               home.starts_with(entry.mountPoint + "/");
            if (above && entry.major == facts->major && entry.minor == facts->minor &&
                (!mount || entry.mountPoint.size() >= mount->mountPoint.size()))
                mount = entry;
        }
    }
    if (mount && mount->fileSystem == "ecryptfs")
        return {HealthStatus::on, "The home folder is encrypted (eCryptfs)."};

    std::optional<std::string> device;
    if (facts->major != 0)
        device =
            "/sys/dev/block/" + std::to_string(facts->major) + ":" + std::to_string(facts->minor);
    else if (mount)
        device = deviceOfSource(sources, mount->source);
    if (!device || sources.files.exists(*device) != true) {
        const std::string type = mount ? sysfsValue(mount->fileSystem).value_or("unknown") : "";
        if (type.empty())
            return {HealthStatus::manualCheck, "Could not read how the home folder is stored."};
        return {HealthStatus::info,
                "Could not tell whether the home folder is encrypted (" + type + " file system)."};
    }
    // A btrfs file system may span several devices; every one of them counts.
    std::vector<std::string> devices;
    if (mount && mount->fileSystem == "btrfs")
        devices = btrfsDevices(sources, *device);
    if (devices.empty())
        devices.push_back(*device);
    std::optional<std::string> type;
    for (const std::string& part : devices) {
        const StackEncryption found = encryptionBelow(sources, part, 0);
        if (!found.type)
            return {HealthStatus::review, "The home folder is on " +
                                              deviceName(sources, found.clearDevice) +
                                              ", which is not encrypted."};
        if (!type)
            type = found.type;
    }
    return {HealthStatus::on,
            "The home folder is on an encrypted volume (dm-crypt " + *type + ")."};
}

HealthCheck systemVersionCheck(const LinuxSources& sources) {
    return rowWith(HealthRowId::systemVersion, platform::Profile::linuxOS,
                   systemVersionOutcome(sources));
}

HealthCheck memoryAvailableCheck(const LinuxSources& sources) {
    return rowWith(HealthRowId::memory, platform::Profile::linuxOS,
                   memoryAvailableOutcome(sources));
}

HealthCheck linuxBatteryCheck(const LinuxSources& sources) {
    return rowWith(HealthRowId::battery, platform::Profile::linuxOS, linuxBatteryOutcome(sources));
}

HealthCheck localSnapshotsCheck(const LinuxSources& sources) {
    return rowWith(HealthRowId::localSnapshots, platform::Profile::linuxOS,
                   localSnapshotsOutcome(sources));
}

HealthCheck diskEncryptionCheck(const LinuxSources& sources) {
    return rowWith(HealthRowId::diskEncryption, platform::Profile::linuxOS,
                   diskEncryptionOutcome(sources));
}

} // namespace zuz::health
