#include "engine/CacheTarget.h"

#include "engine/HomeChain.h"
#include "engine/ScanRecords.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zuz::CacheTarget;

using zuz::platform::Profile;
using Root = std::vector<std::string>;

TEST(CacheTarget, Cases) {
    const auto all = CacheTarget::allCases();
    ASSERT_EQ(all.size(), 8u);
    // The three that are always listed come first, in their order.
    const CacheTarget order[] = {
        CacheTarget::afterEffects, CacheTarget::xcode,   CacheTarget::pip,    CacheTarget::npm,
        CacheTarget::pnpm,         CacheTarget::goBuild, CacheTarget::ccache, CacheTarget::pipHttp};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], order[i]) << i;
        EXPECT_EQ(all[i].isAlwaysListed(), i < 3) << i;
    }
}

struct TextCase {
    CacheTarget target;
    Profile profile;
    const char* name;
    const char* description;
};

const TextCase textCases[] = {
    {CacheTarget::afterEffects, Profile::macOS, "After Effects Disk Cache",
     "Rendered frame cache. Quit Adobe editing and rendering apps first."},
    {CacheTarget::xcode, Profile::macOS, "Xcode Module Cache",
     "Compiled modules. Quit Xcode and finish any builds first."},
    {CacheTarget::pip, Profile::macOS, "pip Wheel Cache",
     "Cached wheels. Finish any Python package installs first."},
    {CacheTarget::afterEffects, Profile::linuxOS, "After Effects Disk Cache",
     "Rendered frame cache. Quit Adobe editing and rendering apps first."},
    {CacheTarget::xcode, Profile::linuxOS, "Clang Module Cache",
     "Compiled modules. Finish any builds first."},
    {CacheTarget::pip, Profile::linuxOS, "pip Wheel Cache",
     "Cached wheels. Finish any Python package installs first."},
};

TEST(CacheTarget, TextsOfEachProfile) {
    for (const TextCase& c : textCases) {
        EXPECT_EQ(c.target.name(c.profile), c.name);
        EXPECT_EQ(c.target.description(c.profile), c.description);
        // Without a profile, the build's own texts.
        if (c.profile == zuz::platform::buildProfile()) {
            EXPECT_EQ(c.target.name(), c.name);
        }
    }
}

struct RootCase {
    const char* what;
    CacheTarget target;
    Profile profile;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string home;
    std::optional<Root> root;
};

CacheTarget::Environment environmentOf(const RootCase& c) {
    return [&c](const char* name) -> std::optional<std::string> {
        for (const auto& [key, value] : c.environment)
            if (key == name)
                return value;
        return std::nullopt;
    };
}

const std::vector<std::pair<std::string, std::string>> moved = {
    {"XDG_CACHE_HOME", "/home/someone/.local/cache"}, {"PIP_CACHE_DIR", "/home/someone/pipc"}};

const RootCase rootCases[] = {
    // The Mac's roots are fixed, whatever the environment says.
    {"mac After Effects", CacheTarget::afterEffects, Profile::macOS, moved, "/home/someone",
     Root{"Library", "Caches", "Adobe", "After Effects"}},
    {"mac Xcode", CacheTarget::xcode, Profile::macOS, moved, "/home/someone",
     Root{"Library", "Developer", "Xcode", "DerivedData", "ModuleCache.noindex"}},
    {"mac pip", CacheTarget::pip, Profile::macOS, moved, "/home/someone",
     Root{"Library", "Caches", "pip", "wheels"}},
    // Linux: After Effects keeps the Mac's root; clang and pip use the XDG cache directory.
    {"linux After Effects", CacheTarget::afterEffects, Profile::linuxOS, moved, "/home/someone",
     Root{"Library", "Caches", "Adobe", "After Effects"}},
    {"clang default",
     CacheTarget::xcode,
     Profile::linuxOS,
     {},
     "/home/someone",
     Root{".cache", "clang", "ModuleCache"}},
    {"pip default",
     CacheTarget::pip,
     Profile::linuxOS,
     {},
     "/home/someone",
     Root{".cache", "pip", "wheels"}},
    {"clang in XDG_CACHE_HOME",
     CacheTarget::xcode,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone/.local/cache"}},
     "/home/someone",
     Root{".local", "cache", "clang", "ModuleCache"}},
    {"pip in XDG_CACHE_HOME",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone//c/"}},
     "/home/someone/",
     Root{"c", "pip", "wheels"}},
    {"pip: PIP_CACHE_DIR first", CacheTarget::pip, Profile::linuxOS, moved, "/home/someone",
     Root{"pipc", "wheels"}},
    {"pip: empty PIP_CACHE_DIR is not set",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", ""}},
     "/home/someone",
     Root{".cache", "pip", "wheels"}},
    {"pip: XDG_CACHE_HOME is home",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone"}},
     "/home/someone",
     Root{"pip", "wheels"}},
    // A relative XDG_CACHE_HOME is ignored, as the base directory rules say.
    {"relative XDG_CACHE_HOME",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "cache"}},
     "/home/someone",
     Root{".cache", "pip", "wheels"}},
    {"empty XDG_CACHE_HOME",
     CacheTarget::xcode,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", ""}},
     "/home/someone",
     Root{".cache", "clang", "ModuleCache"}},
    // Outside home, or not provably inside it: nothing.
    {"XDG_CACHE_HOME outside",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/var/cache/someone"}},
     "/home/someone",
     std::nullopt},
    {"XDG_CACHE_HOME in a sibling",
     CacheTarget::xcode,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone2/.cache"}},
     "/home/someone",
     std::nullopt},
    {"PIP_CACHE_DIR outside",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", "/tmp/pip"}},
     "/home/someone",
     std::nullopt},
    {"PIP_CACHE_DIR relative",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", "pip"}},
     "/home/someone",
     std::nullopt},
    {"PIP_CACHE_DIR with ..",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", "/home/someone/../other/pip"}},
     "/home/someone",
     std::nullopt},
    {"PIP_CACHE_DIR with .",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", "/home/someone/./pip"}},
     "/home/someone",
     std::nullopt},
    {"XDG_CACHE_HOME with .. that stays inside",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone/a/../.cache"}},
     "/home/someone",
     std::nullopt},
    {"home with ..",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "/home/someone/.cache"}},
     "/home/x/../someone",
     std::nullopt},
    {"relative home",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"XDG_CACHE_HOME", "home/someone/.cache"}},
     "home/someone",
     Root{".cache", "pip", "wheels"}},
    {"PIP_CACHE_DIR the root directory",
     CacheTarget::pip,
     Profile::linuxOS,
     {{"PIP_CACHE_DIR", "/"}},
     "/home/someone",
     std::nullopt},
};

TEST(CacheTarget, RootsOfEachProfile) {
    for (const RootCase& c : rootCases)
        EXPECT_EQ(c.target.root(c.home, c.profile, environmentOf(c)), c.root) << c.what;
}

TEST(CacheTarget, EveryRootComponentStaysInItsDirectory) {
    for (const RootCase& c : rootCases) {
        const auto root = c.target.root(c.home, c.profile, environmentOf(c));
        for (const std::string& component : root.value_or(Root{}))
            EXPECT_TRUE(zuz::isUsableRootComponent(component)) << c.what << ": " << component;
    }
}

TEST(CacheTarget, RawValuesAreExact) {
    for (CacheTarget target : CacheTarget::allCases())
        EXPECT_EQ(CacheTarget::fromRawValue(target.rawValue()), target);
    EXPECT_EQ(CacheTarget(CacheTarget::afterEffects).rawValue(), "afterEffects");
    EXPECT_EQ(CacheTarget(CacheTarget::xcode).rawValue(), "xcode");
    EXPECT_EQ(CacheTarget(CacheTarget::pip).rawValue(), "pip");
    for (const char* raw : {"", "Xcode", "PIP", "aftereffects", "pip ", "xcode\n"})
        EXPECT_FALSE(CacheTarget::fromRawValue(raw)) << raw;
}

enum class Kind { directory, file };

struct NameCase {
    CacheTarget target;
    Kind kind;
    std::vector<std::string> components;
    bool allowed;
};

std::string describe(const NameCase& c) {
    std::string text =
        std::string(c.target.rawValue()) + (c.kind == Kind::directory ? " directory " : " file ");
    for (const std::string& component : c.components)
        text += "/" + component;
    return text;
}

const std::string hex50(50, 'a');
const std::string hex56(56, 'a');

// The prefix of a path only has to be there; the last element is what is judged.
std::vector<std::string> at(size_t depth, const std::string& name) {
    std::vector<std::string> components(depth - 1, "x");
    components.push_back(name);
    return components;
}

const NameCase nameCases[] = {
    // afterEffects: version, "Disk Cache - *.noindex", hex bucket, then *.aecache.
    {CacheTarget::afterEffects, Kind::directory, at(1, "24.0"), true},
    {CacheTarget::afterEffects, Kind::directory, at(1, "1.2.3.4"), true},
    {CacheTarget::afterEffects, Kind::directory, at(1, "24"), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "1.2.3.4.5"), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "24x0"), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "24."), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "24..0"), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "24.0\n"), false},
    {CacheTarget::afterEffects, Kind::directory, at(1, "\xd9\xa4.0"), false}, // Arabic-Indic digit
    {CacheTarget::afterEffects, Kind::directory, at(2, "Disk Cache - Local.noindex"), true},
    {CacheTarget::afterEffects, Kind::directory, at(2, "Disk Cache - .noindex"), true},
    {CacheTarget::afterEffects, Kind::directory, at(2, "Disk Cache.noindex"), false},
    {CacheTarget::afterEffects, Kind::directory, at(2, "disk cache - Local.noindex"), false},
    {CacheTarget::afterEffects, Kind::directory, at(2, "Disk Cache - Local.NOINDEX"), false},
    {CacheTarget::afterEffects, Kind::directory, at(2, "Disk Cache - Local.noindex\n"), false},
    {CacheTarget::afterEffects, Kind::directory, at(3, "aF"), true},
    {CacheTarget::afterEffects, Kind::directory, at(3, "09"), true},
    {CacheTarget::afterEffects, Kind::directory, at(3, "aG"), false},
    {CacheTarget::afterEffects, Kind::directory, at(3, "abc"), false},
    {CacheTarget::afterEffects, Kind::directory, at(3, "a"), false},
    {CacheTarget::afterEffects, Kind::directory, at(4, "aF"), false},
    {CacheTarget::afterEffects, Kind::directory, at(4, "f.aecache"), false},
    {CacheTarget::afterEffects, Kind::file, at(4, "f.aecache"), true},
    {CacheTarget::afterEffects, Kind::file, at(4, "f.AECACHE"), false},
    {CacheTarget::afterEffects, Kind::file, at(4, ".f.aecache"), false},
    {CacheTarget::afterEffects, Kind::file, at(3, "f.aecache"), false},
    {CacheTarget::afterEffects, Kind::file, at(5, "f.aecache"), false},
    // xcode: one directory of digits and upper-case letters, then *.pcm.
    {CacheTarget::xcode, Kind::directory, at(1, "ABC123"), true},
    {CacheTarget::xcode, Kind::directory, at(1, "abc123"), false},
    {CacheTarget::xcode, Kind::directory, at(1, "ABC-123"), false},
    {CacheTarget::xcode, Kind::directory, at(1, "ABC\n"), false},
    {CacheTarget::xcode, Kind::directory, at(1, "AB\xc3\x89"), false}, // E with acute
    {CacheTarget::xcode, Kind::directory, at(2, "ABC"), false},
    {CacheTarget::xcode, Kind::directory, at(2, "X.pcm"), false},
    {CacheTarget::xcode, Kind::file, at(2, "X.pcm"), true},
    {CacheTarget::xcode, Kind::file, at(2, "\xff\xfe.pcm"), true}, // bytes, judged like any name
    {CacheTarget::xcode, Kind::file, at(2, "X.PCM"), false},
    {CacheTarget::xcode, Kind::file, at(2, ".X.pcm"), false},
    {CacheTarget::xcode, Kind::file, at(2, "X.pcm\n"), false},
    {CacheTarget::xcode, Kind::file, at(1, "X.pcm"), false},
    {CacheTarget::xcode, Kind::file, at(3, "X.pcm"), false},
    // pip: three levels of two lower-case hex digits, the 50 that remain of a 56-digit key
    // (or the whole 56), then *.whl.
    {CacheTarget::pip, Kind::directory, at(1, "ab"), true},
    {CacheTarget::pip, Kind::directory, at(2, "ab"), true},
    {CacheTarget::pip, Kind::directory, at(3, "09"), true},
    {CacheTarget::pip, Kind::directory, at(1, "AB"), false},
    {CacheTarget::pip, Kind::directory, at(2, "abc"), false},
    {CacheTarget::pip, Kind::directory, at(3, "ag"), false},
    {CacheTarget::pip, Kind::directory, at(3, "a\n"), false},
    {CacheTarget::pip, Kind::directory, at(4, hex50), true},
    {CacheTarget::pip, Kind::directory, at(4, hex56), true},
    {CacheTarget::pip, Kind::directory, at(4, std::string(49, 'a')), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(51, 'a')), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(49, 'a') + "A"), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(49, 'a') + "g"), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(55, 'a')), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(57, 'a')), false},
    {CacheTarget::pip, Kind::directory, at(4, std::string(55, 'a') + "A"), false},
    {CacheTarget::pip, Kind::directory, at(4, "ab"), false},
    {CacheTarget::pip, Kind::directory, at(5, "ab"), false},
    {CacheTarget::pip, Kind::directory, at(5, "x.whl"), false},
    {CacheTarget::pip, Kind::file, at(5, "x.whl"), true},
    {CacheTarget::pip, Kind::file, at(4, "x.whl"), false},
    {CacheTarget::pip, Kind::file, at(6, "x.whl"), false},
    {CacheTarget::pip, Kind::file, at(5, ".x.whl"), false},
    {CacheTarget::pip, Kind::file, at(5, "x.WHL"), false},
    {CacheTarget::pip, Kind::file, at(5, "x.whl.part"), false},
};

TEST(CacheTarget, NameRules) {
    for (const NameCase& c : nameCases) {
        const bool allowed = c.kind == Kind::directory ? c.target.allowsDirectory(c.components)
                                                       : c.target.allowsFile(c.components);
        EXPECT_EQ(allowed, c.allowed) << describe(c);
    }
}

TEST(CacheTarget, EmptyAndHiddenAreNeverAllowed) {
    const std::vector<std::string> empty;
    for (CacheTarget target : CacheTarget::allCases()) {
        EXPECT_FALSE(target.allowsDirectory(empty));
        EXPECT_FALSE(target.allowsFile(empty));
        for (size_t depth = 1; depth <= 6; ++depth) {
            for (const char* name : {"", ".", "..", ".ab", ".24.0", ".X.pcm", ".x.whl"}) {
                EXPECT_FALSE(target.allowsDirectory(at(depth, name))) << depth << name;
                EXPECT_FALSE(target.allowsFile(at(depth, name))) << depth << name;
            }
        }
    }
}

struct BusyCase {
    std::string processList;
    bool afterEffects, xcode, pip;
};

const BusyCase busyCases[] = {
    {"", false, false, false},
    {"\n\n\n", false, false, false},
    {"/Applications/Xcode.app/Contents/MacOS/Xcode", false, true, false},
    {"/usr/bin/python3", false, false, true},
    {"/usr/local/bin/pipx", false, false, true},
    {"/usr/local/bin/uv", false, false, true},
    {"uvicorn", false, false, false},
    {"uv ", false, false, false}, // blanks are not trimmed
    {"/opt/pip-tools/bin/tool", false, false, false},
    {"/Applications/Adobe After Effects 2024/After Effects", true, false, false},
    {"/x/AFTER EFFECTS", true, false, false},
    {"after effects render", true, false, false},
    {"/Applications/Adobe Premiere Pro 2024/Adobe Premiere Pro", true, false, false},
    {"Adobe Media Encoder", true, false, false},
    {"aerender", true, false, false},
    {"/Library/dynamiclinkmanager", true, false, false},
    {"/usr/bin/clang-16", false, false, false},
    {"/usr/bin/clang", false, true, false},
    {"/usr/bin/clang++", false, true, false},
    {"CLANG", false, true, false},
    {"swift-frontend", false, true, false},
    {"XCBBuildService", false, true, false},
    {"SWBBuildService", false, true, false},
    {"xcodebuild\n", false, true, false},
    {"xcodebuild2", false, false, false},
    {"/usr/bin/", false, false, false},
    {"xcode/", false, true, false},
    {"///", false, false, false},
    {"launchd\n/sbin/init\n/usr/bin/python3.11\n", false, false, true},
    {"bash\nzsh\nXcode\nPython", false, true, true},
    {"ps\r\nxcode\r", false, false, false}, // only "\n" ends a line
    {"\xff\xfe/xcode", false, true, false},
    {"/bin/\xff", false, false, false},
};

TEST(CacheTarget, BusyRule) {
    for (const BusyCase& c : busyCases) {
        EXPECT_EQ(CacheTarget(CacheTarget::afterEffects).isBusy(c.processList), c.afterEffects)
            << c.processList;
        EXPECT_EQ(CacheTarget(CacheTarget::xcode).isBusy(c.processList), c.xcode) << c.processList;
        EXPECT_EQ(CacheTarget(CacheTarget::pip).isBusy(c.processList), c.pip) << c.processList;
    }
}

TEST(ScanRecords, DefaultsAndEquality) {
    zuz::ScanResult empty{CacheTarget::pip, {}, false};
    EXPECT_EQ(empty.bytes(), 0u);
    EXPECT_FALSE(empty.selected);

    zuz::CacheCandidate a;
    a.bytes = 4096;
    zuz::CacheCandidate b;
    b.bytes = 512;
    EXPECT_EQ((zuz::ScanResult{CacheTarget::xcode, {a, b, a}, false}.bytes()), 8704u);

    zuz::FileStamp one{{7, 9}, 1, 2, 3, 4, 5};
    zuz::FileStamp other = one;
    EXPECT_EQ(one, other);
    other.changedNanos = 6;
    EXPECT_NE(one, other);

    using Parents = std::vector<zuz::FileIdentity>;
    EXPECT_EQ((Parents{{1, 2}, {1, 3}}), (Parents{{1, 2}, {1, 3}}));
    EXPECT_NE((Parents{{1, 2}, {1, 3}}), (Parents{{1, 2}}));
    EXPECT_NE((Parents{{1, 2}, {1, 3}}), (Parents{{1, 2}, {2, 3}}));
}

} // namespace
