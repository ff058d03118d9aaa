// The rows after the first three: their words, their roots with the environment each tool
// honours, their name rules level by level and their busy names.
#include "engine/CacheTarget.h"
#include "engine/HomeChain.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using zuz::CacheTarget;
using zuz::platform::Profile;
using Root = std::vector<std::string>;
using Variables = std::vector<std::pair<std::string, std::string>>;

TEST(DeveloperCaches, WordsAndShortKeys) {
    struct Case {
        CacheTarget target;
        const char* raw;
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {CacheTarget::npm, "npm", "npm", "npm Cache"},
        {CacheTarget::pnpm, "pnpm", "pnpm", "pnpm Store"},
        {CacheTarget::goBuild, "goBuild", "go", "Go Build Cache"},
        {CacheTarget::ccache, "ccache", "ccache", "ccache Cache"},
        {CacheTarget::pipHttp, "pipHttp", "pip-http", "pip HTTP Cache"},
    };
    for (const Case& c : cases) {
        for (Profile profile : {Profile::macOS, Profile::linuxOS}) {
            EXPECT_EQ(c.target.rawValue(), c.raw);
            EXPECT_EQ(c.target.shortKey(profile), c.key);
            EXPECT_EQ(c.target.name(profile), c.name);
            EXPECT_TRUE(c.target.description(profile).ends_with(" first.")) << c.raw;
            EXPECT_FALSE(c.target.isAlwaysListed());
        }
    }
    const std::pair<CacheTarget, std::pair<const char*, const char*>> firstThree[] = {
        {CacheTarget::afterEffects, {"ae", "ae"}},
        {CacheTarget::xcode, {"xcode", "clang"}},
        {CacheTarget::pip, {"pip", "pip"}}};
    for (const auto& [target, keys] : firstThree) {
        EXPECT_EQ(target.shortKey(Profile::macOS), keys.first);
        EXPECT_EQ(target.shortKey(Profile::linuxOS), keys.second);
    }
}

TEST(DeveloperCaches, RootsFollowTheToolsOwnVariables) {
    struct Case {
        const char* what;
        CacheTarget target;
        Profile profile;
        Variables environment;
        std::optional<Root> root;
    };
    const std::string home = "/home/someone";
    const Variables xdg = {{"XDG_CACHE_HOME", "/home/someone/.local/cache"}};
    const Case cases[] = {
        {"npm default", CacheTarget::npm, Profile::linuxOS, {}, Root{".npm", "_cacache"}},
        {"npm on the Mac", CacheTarget::npm, Profile::macOS, xdg, Root{".npm", "_cacache"}},
        {"npm_config_cache",
         CacheTarget::npm,
         Profile::linuxOS,
         {{"npm_config_cache", "/home/someone/n"}, {"NPM_CONFIG_CACHE", "/home/someone/N"}},
         Root{"n", "_cacache"}},
        {"NPM_CONFIG_CACHE",
         CacheTarget::npm,
         Profile::macOS,
         {{"NPM_CONFIG_CACHE", "/home/someone/N"}},
         Root{"N", "_cacache"}},
        {"npm cache outside home",
         CacheTarget::npm,
         Profile::linuxOS,
         {{"npm_config_cache", "/tmp/n"}},
         std::nullopt},
        {"npm relative cache",
         CacheTarget::npm,
         Profile::linuxOS,
         {{"npm_config_cache", "n"}},
         std::nullopt},
        {"pnpm default",
         CacheTarget::pnpm,
         Profile::linuxOS,
         {},
         Root{".local", "share", "pnpm", "store"}},
        {"pnpm in XDG_DATA_HOME",
         CacheTarget::pnpm,
         Profile::linuxOS,
         {{"XDG_DATA_HOME", "/home/someone/data"}},
         Root{"data", "pnpm", "store"}},
        {"pnpm relative XDG_DATA_HOME",
         CacheTarget::pnpm,
         Profile::linuxOS,
         {{"XDG_DATA_HOME", "data"}},
         Root{".local", "share", "pnpm", "store"}},
        {"PNPM_HOME",
         CacheTarget::pnpm,
         Profile::linuxOS,
         {{"PNPM_HOME", "/home/someone/.pnpm"}, {"XDG_DATA_HOME", "/home/someone/data"}},
         Root{".pnpm", "store"}},
        {"pnpm on the Mac",
         CacheTarget::pnpm,
         Profile::macOS,
         {{"XDG_DATA_HOME", "/home/someone/data"}},
         Root{"Library", "pnpm", "store"}},
        {"go default", CacheTarget::goBuild, Profile::linuxOS, {}, Root{".cache", "go-build"}},
        {"go in XDG_CACHE_HOME", CacheTarget::goBuild, Profile::linuxOS, xdg,
         Root{".local", "cache", "go-build"}},
        {"go on the Mac", CacheTarget::goBuild, Profile::macOS, xdg,
         Root{"Library", "Caches", "go-build"}},
        {"GOCACHE",
         CacheTarget::goBuild,
         Profile::macOS,
         {{"GOCACHE", "/home/someone/gc"}},
         Root{"gc"}},
        {"GOCACHE=off", CacheTarget::goBuild, Profile::linuxOS, {{"GOCACHE", "off"}}, std::nullopt},
        {"ccache default", CacheTarget::ccache, Profile::linuxOS, {}, Root{".cache", "ccache"}},
        {"ccache on the Mac",
         CacheTarget::ccache,
         Profile::macOS,
         {},
         Root{"Library", "Caches", "ccache"}},
        {"CCACHE_DIR",
         CacheTarget::ccache,
         Profile::linuxOS,
         {{"CCACHE_DIR", "/home/someone/cc/"}},
         Root{"cc"}},
        {"pip HTTP default",
         CacheTarget::pipHttp,
         Profile::linuxOS,
         {},
         Root{".cache", "pip", "http"}},
        {"pip HTTP with PIP_CACHE_DIR",
         CacheTarget::pipHttp,
         Profile::linuxOS,
         {{"PIP_CACHE_DIR", "/home/someone/pipc"}},
         Root{"pipc", "http"}},
        {"pip HTTP on the Mac",
         CacheTarget::pipHttp,
         Profile::macOS,
         {{"PIP_CACHE_DIR", "/home/someone/pipc"}},
         Root{"Library", "Caches", "pip", "http"}},
    };
    for (const Case& c : cases) {
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            for (const auto& [key, value] : c.environment)
                if (key == name)
                    return value;
            return std::nullopt;
        };
        const auto root = c.target.root(home, c.profile, environment);
        EXPECT_EQ(root, c.root) << c.what;
        for (const std::string& component : root.value_or(Root{}))
            EXPECT_TRUE(zuz::isUsableRootComponent(component)) << c.what;
    }
}

// A path below the root, every level named; only the last element is judged.
struct NameCase {
    CacheTarget target;
    bool directory;
    Root components;
    bool allowed;
};

const std::string sha512Rest(124, 'e');
const std::string goHash(64, 'c');
const std::string sha224(56, 'a');

const NameCase nameCases[] = {
    // npm: content-v2/<algorithm>/<2 hex>/<2 hex>/<rest of the hex digest>, never index-v5.
    {CacheTarget::npm, true, {"content-v2"}, true},
    {CacheTarget::npm, true, {"index-v5"}, false},
    {CacheTarget::npm, true, {"tmp"}, false},
    {CacheTarget::npm, true, {"content-v2", "sha512"}, true},
    {CacheTarget::npm, true, {"content-v2", "sha1"}, true},
    {CacheTarget::npm, true, {"content-v2", "md5"}, false},
    {CacheTarget::npm, true, {"content-v2", "sha512", "d2"}, true},
    {CacheTarget::npm, true, {"content-v2", "sha512", "D2"}, false},
    {CacheTarget::npm, true, {"content-v2", "sha512", "d2", "6a"}, true},
    {CacheTarget::npm, true, {"content-v2", "sha512", "d2", "6a7"}, false},
    {CacheTarget::npm, false, {"content-v2", "sha512", "d2", "6a", sha512Rest}, true},
    {CacheTarget::npm, false, {"content-v2", "sha512", "d2", "6a", sha512Rest + ".tmp"}, false},
    {CacheTarget::npm, false, {"content-v2", "sha512", "d2", "6a"}, false},
    {CacheTarget::npm, false, {"index-v5", "ad", "a8", sha512Rest}, false},
    {CacheTarget::npm, true, {"content-v2", "sha512", "d2", "6a", "ff"}, false},
    // pnpm: v<digits>/files/<2 hex>/<hex>[-exec]; the index never.
    {CacheTarget::pnpm, true, {"v11"}, true},
    {CacheTarget::pnpm, true, {"v3"}, true},
    {CacheTarget::pnpm, true, {"v"}, false},
    {CacheTarget::pnpm, true, {"tmp"}, false},
    {CacheTarget::pnpm, false, {"v11", "index.db"}, false},
    {CacheTarget::pnpm, true, {"v11", "files"}, true},
    {CacheTarget::pnpm, true, {"v11", "index"}, false},
    {CacheTarget::pnpm, true, {"v11", "files", "65"}, true},
    {CacheTarget::pnpm, true, {"v11", "files", "6"}, false},
    {CacheTarget::pnpm, false, {"v11", "files", "65", sha512Rest + "ab"}, true},
    {CacheTarget::pnpm, false, {"v11", "files", "65", sha512Rest + "ab-exec"}, true},
    {CacheTarget::pnpm, false, {"v3", "files", "65", sha512Rest + "ab-index.json"}, false},
    {CacheTarget::pnpm, false, {"v11", "files", "65", "-exec"}, false},
    {CacheTarget::pnpm, false, {"v11", "files", "65", sha512Rest + "AB"}, false},
    // Go: <2 hex>/<64 hex>-a or -d; README and trim.txt at the top stay.
    {CacheTarget::goBuild, true, {"d5"}, true},
    {CacheTarget::goBuild, true, {"d"}, false},
    {CacheTarget::goBuild, false, {"README"}, false},
    {CacheTarget::goBuild, false, {"trim.txt"}, false},
    {CacheTarget::goBuild, false, {"d5", goHash + "-a"}, true},
    {CacheTarget::goBuild, false, {"d5", goHash + "-d"}, true},
    {CacheTarget::goBuild, false, {"d5", goHash + "-x"}, false},
    {CacheTarget::goBuild, false, {"d5", goHash}, false},
    {CacheTarget::goBuild, false, {"d5", goHash.substr(1) + "-a"}, false},
    {CacheTarget::goBuild, false, {"d5", "C" + goHash.substr(1) + "-a"}, false},
    {CacheTarget::goBuild, true, {"d5", goHash + "-a"}, false},
    // ccache 4: <1 hex>/<1 hex>/<digest>R or M; stats, CACHEDIR.TAG, tmp and locks stay.
    {CacheTarget::ccache, true, {"a"}, true},
    {CacheTarget::ccache, true, {"a", "e"}, true},
    {CacheTarget::ccache, true, {"tmp"}, false},
    {CacheTarget::ccache, true, {"ab"}, false},
    {CacheTarget::ccache, false, {"a", "e", "c8aiq5frsd7ctaaepqbvl8shkb4kcjcR"}, true},
    {CacheTarget::ccache, false, {"4", "d", "7akuu12pqg5l3n8scba4tpo4qcidrbgM"}, true},
    {CacheTarget::ccache, false, {"a", "e", "c8aiq5frsd7ctaaepqbvl8shkb4kcjc"}, false},
    {CacheTarget::ccache, false, {"a", "e", "c8aiq5frsd7ctaaepqbvl8shkb4kcjcR.lock"}, false},
    {CacheTarget::ccache, false, {"a", "e", "c8aiq5frsd7ctaaepqbwxyzR"}, false},
    {CacheTarget::ccache, false, {"a", "e", "R"}, false},
    {CacheTarget::ccache, false, {"a", "stats"}, false},
    {CacheTarget::ccache, false, {"a", "0", "stats"}, false},
    {CacheTarget::ccache, false, {"a", "CACHEDIR.TAG"}, false},
    {CacheTarget::ccache, false, {"ccache.conf"}, false},
    // pip HTTP: five one-digit levels, then the 56-digit sha224 of the URL.
    {CacheTarget::pipHttp, true, {"a"}, true},
    {CacheTarget::pipHttp, true, {"a", "b", "c", "d", "e"}, true},
    {CacheTarget::pipHttp, true, {"a", "b", "c", "d", "e", "f"}, false},
    {CacheTarget::pipHttp, true, {"ab"}, false},
    {CacheTarget::pipHttp, true, {"A"}, false},
    {CacheTarget::pipHttp, false, {"a", "b", "c", "d", "e", sha224}, true},
    {CacheTarget::pipHttp, false, {"a", "b", "c", "d", "e", sha224.substr(1)}, false},
    {CacheTarget::pipHttp, false, {"a", "b", "c", "d", sha224}, false},
    {CacheTarget::pipHttp, false, {"a", "b", "c", "d", "e", sha224 + ".lock"}, false},
};

TEST(DeveloperCaches, NameRulesLevelByLevel) {
    for (const NameCase& c : nameCases) {
        std::string path;
        for (const std::string& component : c.components)
            path += "/" + component;
        const bool allowed = c.directory ? c.target.allowsDirectory(c.components)
                                         : c.target.allowsFile(c.components);
        EXPECT_EQ(allowed, c.allowed)
            << c.target.rawValue() << (c.directory ? " dir " : " file ") << path;
    }
}

TEST(DeveloperCaches, EachRowHasItsOwnBusyNames) {
    struct Case {
        const char* process;
        CacheTarget busy;
    };
    const Case cases[] = {
        {"/usr/local/bin/pnpm", CacheTarget::pnpm},
        {"npm", CacheTarget::npm},
        {"/usr/local/bin/npx", CacheTarget::npm},
        {"/usr/lib/go-1.19/bin/go", CacheTarget::goBuild},
        {"gopls", CacheTarget::goBuild},
        {"/usr/bin/ccache", CacheTarget::ccache},
        {"/usr/bin/python3", CacheTarget::pipHttp},
    };
    const CacheTarget rows[] = {CacheTarget::npm, CacheTarget::pnpm, CacheTarget::goBuild,
                                CacheTarget::ccache, CacheTarget::pipHttp};
    for (const Case& c : cases)
        for (CacheTarget row : rows)
            EXPECT_EQ(row.isBusy(c.process), row == c.busy) << c.process << " " << row.rawValue();
    for (const char* idle : {"nodejs-helper", "golang", "gofmt", "ccache-swig", "/sbin/init"})
        for (CacheTarget row : rows)
            EXPECT_FALSE(row.isBusy(idle)) << idle << " " << row.rawValue();
    // node runs both npm and pnpm.
    for (CacheTarget row : rows)
        EXPECT_EQ(row.isBusy("/usr/bin/node"), row == CacheTarget::npm || row == CacheTarget::pnpm);
    EXPECT_TRUE(CacheTarget(CacheTarget::pipHttp).isBusy("pip3"));
    EXPECT_TRUE(CacheTarget(CacheTarget::pipHttp).isBusy("uv"));
}

} // namespace
