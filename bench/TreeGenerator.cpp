#include "bench/TreeGenerator.h"

#include "engine/CacheTarget.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zuz::bench {
namespace {

using platform::UniqueFd;

constexpr int64_t day = 86400;
// The table's order (CacheTarget::allCases).
constexpr std::array<std::string_view, 8> targetKeys = {
    "afterEffects", "xcode", "pip", "npm", "pnpm", "goBuild", "ccache", "pipHttp"};

// One planned entry. The whole tree is planned in memory first so that the entry count comes out
// exact, then written in one pass.
struct Node {
    enum class Kind { directory, file, symlink, hardlink };
    Kind kind = Kind::directory;
    size_t size = 0;        // files: bytes of data written
    int64_t age = 0;        // files: seconds before now of the modification time
    bool candidate = false; // files: the scanner must collect it
    bool decoy = false;
    std::string linkTarget; // symbolic link text, or the sibling a hard link joins
    std::map<std::string, Node> children;
};

class Planner {
public:
    explicit Planner(uint64_t seed) : random_(seed) {}

    uint64_t below(uint64_t bound) { return random_() % bound; }
    std::string hex(size_t length, bool upper = false) {
        static constexpr char lower[] = "0123456789abcdef";
        static constexpr char capital[] = "0123456789ABCDEF";
        std::string out(length, '0');
        for (char& c : out)
            c = (upper ? capital : lower)[below(16)];
        return out;
    }
    std::string capitals(size_t length) {
        static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string out(length, '0');
        for (char& c : out)
            c = alphabet[below(36)];
        return out;
    }
    int64_t oldAge() {
        return (8 + static_cast<int64_t>(below(392))) * day + static_cast<int64_t>(below(day));
    }
    size_t fileSize() { return 1 + static_cast<size_t>(below(8192)); }

    Node oldFile() {
        Node file;
        file.kind = Node::Kind::file;
        file.size = fileSize();
        file.age = oldAge();
        file.candidate = true;
        return file;
    }

private:
    std::mt19937_64 random_;
};

Node directory() {
    return Node{};
}

Node symbolicLink(std::string target) {
    Node link;
    link.kind = Node::Kind::symlink;
    link.decoy = true;
    link.linkTarget = std::move(target);
    return link;
}

// Adds `name` to `parent` unless taken; true when it was added.
bool add(Node& parent, const std::string& name, Node node) {
    return parent.children.emplace(name, std::move(node)).second;
}

// The decoys every tree gets, placed in its file directories. `validName` makes a name the
// target accepts for a file. Uses up exactly `budget` entries.
void addFileDecoys(Planner& plan, std::vector<Node*>& leaves, int64_t budget,
                   const std::function<std::string()>& validName) {
    enum Kind { young, hidden, symlink, hardlink, wrongName, empty, kinds };
    int next = 0;
    while (budget > 0) {
        const Kind kind = static_cast<Kind>(next++ % kinds);
        if (kind == hardlink && budget < 2)
            continue;
        Node& leaf = *leaves[plan.below(leaves.size())];
        Node file = plan.oldFile();
        file.candidate = false;
        file.decoy = true;
        std::string name = validName();
        switch (kind) {
        case young:
            file.age = 2 * day;
            break;
        case hidden:
            name = "." + name;
            break;
        case symlink:
            file = symbolicLink(leaf.children.empty() ? name : leaf.children.begin()->first);
            break;
        case hardlink: {
            const std::string partner = validName();
            if (partner == name || !add(leaf, partner, file))
                continue;
            if (leaf.children.contains(name)) {
                leaf.children.erase(partner);
                continue;
            }
            --budget;
            file = Node{};
            file.kind = Node::Kind::hardlink;
            file.decoy = true;
            file.linkTarget = partner;
            break;
        }
        case wrongName:
            name += ".download";
            break;
        case empty:
            file.size = 0;
            break;
        case kinds:
            break;
        }
        if (add(leaf, name, std::move(file)))
            --budget;
    }
}

int64_t countEntries(const Node& node) {
    int64_t total = 0;
    for (const auto& [name, child] : node.children)
        total += 1 + countEntries(child);
    return total;
}

int64_t decoyBudget(int64_t entries) {
    return std::max<int64_t>(12, entries * 4 / 100);
}

// A directory the scanner must not enter (a wrong or hidden name), with one old file inside that
// `du` and `find` still see.
void addDirectoryDecoy(Node& parent, const std::string& name, Node file) {
    file.candidate = false;
    file.decoy = true;
    Node dir = directory();
    dir.decoy = true;
    add(dir, "inside.cache", file);
    add(parent, name, std::move(dir));
}

Node planAfterEffects(Planner& plan, int64_t entries) {
    Node root = directory();
    std::vector<Node*> buckets;
    for (const auto& [version, count] : {std::pair{"24.0", 256}, std::pair{"23.6", 16}}) {
        Node& v = root.children[version];
        Node& cache = v.children["Disk Cache - Local.noindex"];
        for (int i = 0; i < count; ++i) {
            static constexpr char digits[] = "0123456789ABCDEF";
            const std::string name = {digits[i / 16 % 16], digits[i % 16]};
            buckets.push_back(&cache.children[name]);
        }
    }
    // Decoy directories: a wrongly named cache folder, a hidden one, and a link to a version.
    addDirectoryDecoy(root.children["24.0"], "Disk Cache.noindex", plan.oldFile());
    addDirectoryDecoy(root, ".Hidden 1.0", plan.oldFile());
    add(root, "99.0", symbolicLink("24.0"));
    const int64_t fileDecoys = decoyBudget(entries) - 5;
    int64_t remaining = entries - fileDecoys - countEntries(root);
    while (remaining > 0) {
        // Most files in the current version's cache.
        Node& bucket = *buckets[plan.below(10) == 0 ? 256 + plan.below(16) : plan.below(256)];
        if (add(bucket, plan.hex(16, true) + ".aecache", plan.oldFile()))
            --remaining;
    }
    addFileDecoys(plan, buckets, fileDecoys, [&] { return plan.hex(16, true) + ".aecache"; });
    return root;
}

Node planXcode(Planner& plan, int64_t entries) {
    static constexpr std::array<std::string_view, 10> modules = {
        "Foundation", "Darwin",  "SwiftShims",   "CoreFoundation", "Dispatch",
        "ObjectiveC", "Combine", "_Concurrency", "XCTest",         "os"};
    Node root = directory();
    std::vector<Node*> dirs;
    std::string firstDir;
    const int64_t dirCount = std::max<int64_t>(2, entries / 250);
    while (static_cast<int64_t>(dirs.size()) < dirCount) {
        auto [it, added] = root.children.emplace(plan.capitals(13), directory());
        if (added)
            dirs.push_back(&it->second);
        if (firstDir.empty())
            firstDir = it->first;
    }
    // Wrong names at the top, as Xcode leaves them, and decoy directories.
    Node marker = plan.oldFile();
    marker.candidate = false;
    marker.decoy = true;
    add(root, "Session.modulevalidation", marker);
    add(root, "modules.timestamp", marker);
    addDirectoryDecoy(root, "lowercase1x", plan.oldFile());
    addDirectoryDecoy(root, ".TMPDIR", plan.oldFile());
    add(root, "LINKED" + plan.capitals(7), symbolicLink(firstDir));
    const int64_t fileDecoys = decoyBudget(entries) - 7;
    int64_t remaining = entries - fileDecoys - countEntries(root);
    auto pcm = [&] {
        return std::string(modules[plan.below(modules.size())]) + "-" + plan.capitals(13) + ".pcm";
    };
    while (remaining > 0) {
        if (add(*dirs[plan.below(dirs.size())], pcm(), plan.oldFile()))
            --remaining;
    }
    addFileDecoys(plan, dirs, fileDecoys, pcm);
    return root;
}

Node planPip(Planner& plan, int64_t entries) {
    static constexpr std::array<std::string_view, 8> packages = {
        "numpy", "requests", "urllib3", "charset_normalizer", "idna", "certifi", "six", "wheel"};
    Node root = directory();
    std::vector<Node*> leaves;
    Node decoyFile = plan.oldFile();
    addDirectoryDecoy(root, "ZZ", decoyFile);
    addDirectoryDecoy(root, ".tmp", decoyFile);
    const int64_t fileDecoys = decoyBudget(entries) - 5;
    // Every wheel sits in a directory of its own, three short levels down.
    auto wheel = [&] {
        return std::string(packages[plan.below(packages.size())]) + "-" +
               std::to_string(plan.below(30)) + "." + std::to_string(plan.below(10)) +
               "-py3-none-any.whl";
    };
    std::string firstHash;
    int64_t remaining = entries - fileDecoys - countEntries(root) - 1; // 1 for the directory link
    while (remaining > 0) {
        if (remaining < 5) {
            // Too few entries left for a new directory chain: a second wheel in an old one.
            if (add(*leaves[plan.below(leaves.size())], wheel(), plan.oldFile()))
                --remaining;
            continue;
        }
        const std::string hash = plan.hex(50);
        Node* node = &root;
        int64_t cost = 0;
        for (const std::string& part :
             {hash.substr(0, 2), hash.substr(2, 2), hash.substr(4, 2), hash}) {
            auto [it, added] = node->children.try_emplace(part, directory());
            cost += added ? 1 : 0;
            node = &it->second;
        }
        add(*node, wheel(), plan.oldFile());
        leaves.push_back(node);
        if (firstHash.empty())
            firstHash = hash;
        remaining -= cost + 1;
    }
    // A link in place of a wheel directory, next to the real one it points at.
    Node& level3 = root.children[firstHash.substr(0, 2)]
                       .children[firstHash.substr(2, 2)]
                       .children[firstHash.substr(4, 2)];
    add(level3, plan.hex(50), symbolicLink(firstHash));
    addFileDecoys(plan, leaves, fileDecoys, wheel);
    return root;
}

// An old file the scanner must leave: a cache's own bookkeeping, named outside its file rule.
Node marker(Planner& plan) {
    Node file = plan.oldFile();
    file.candidate = false;
    file.decoy = true;
    return file;
}

// The content-addressed caches: `levels` directory levels named by `levelName` below the fixed
// directories `prefix`, files named by `fileName` at the bottom, nearly one directory chain per
// file where the levels are wide. `decoys` first adds the cache's own entries outside its rule.
Node planSharded(Planner& plan, int64_t entries, const std::vector<std::string>& prefix,
                 size_t levels, const std::function<std::string()>& levelName,
                 const std::function<std::string()>& fileName,
                 const std::function<void(Node& root, Node& top)>& decoys) {
    Node root = directory();
    Node* top = &root;
    for (const std::string& name : prefix)
        top = &top->children[name];
    const int64_t fixed = countEntries(root);
    decoys(root, *top);
    const int64_t fileDecoys =
        std::max<int64_t>(6, decoyBudget(entries) - (countEntries(root) - fixed));
    int64_t remaining = entries - fileDecoys - countEntries(root);
    std::vector<Node*> leaves;
    while (remaining > 0) {
        if (remaining <= static_cast<int64_t>(levels) && !leaves.empty()) {
            // Too few entries left for a new directory chain: another file in an old one.
            if (add(*leaves[plan.below(leaves.size())], fileName(), plan.oldFile()))
                --remaining;
            continue;
        }
        Node* node = top;
        for (size_t depth = 0; depth < levels; ++depth) {
            auto [it, added] = node->children.try_emplace(levelName(), directory());
            remaining -= added ? 1 : 0;
            node = &it->second;
        }
        if (add(*node, fileName(), plan.oldFile()))
            --remaining;
        leaves.push_back(node);
    }
    addFileDecoys(plan, leaves, fileDecoys, fileName);
    return root;
}

Node planNpm(Planner& plan, int64_t entries) {
    return planSharded(
        plan, entries, {"content-v2", "sha512"}, 2, [&] { return plan.hex(2); },
        [&] { return plan.hex(124); },
        [&](Node& root, Node&) {
            addDirectoryDecoy(root, "index-v5", plan.oldFile());
            addDirectoryDecoy(root, "tmp", plan.oldFile());
        });
}

Node planPnpm(Planner& plan, int64_t entries) {
    return planSharded(
        plan, entries, {"v11", "files"}, 1, [&] { return plan.hex(2); },
        [&] { return plan.hex(126) + (plan.below(8) ? "" : "-exec"); },
        [&](Node& root, Node&) {
            add(root.children["v11"], "index.db", marker(plan));
            addDirectoryDecoy(root, "tmp", plan.oldFile());
        });
}

Node planGo(Planner& plan, int64_t entries) {
    return planSharded(
        plan, entries, {}, 1, [&] { return plan.hex(2); },
        [&] { return plan.hex(64) + (plan.below(2) ? "-a" : "-d"); },
        [&](Node& root, Node&) {
            add(root, "README", marker(plan));
            add(root, "trim.txt", marker(plan));
            add(root, "testexpire.txt", marker(plan));
        });
}

Node planCcache(Planner& plan, int64_t entries) {
    static constexpr char base32hex[] = "0123456789abcdefghijklmnopqrstuv";
    return planSharded(
        plan, entries, {}, 2, [&] { return plan.hex(1); },
        [&] {
            std::string name(26, '0');
            for (char& c : name)
                c = base32hex[plan.below(32)];
            return name + (plan.below(2) ? "R" : "M");
        },
        [&](Node& root, Node&) {
            add(root, "ccache.conf", marker(plan));
            addDirectoryDecoy(root, "tmp", plan.oldFile());
            for (int i = 0; i < 16; ++i) {
                Node& level = root.children[std::string(1, "0123456789abcdef"[i])];
                add(level, "stats", marker(plan));
            }
        });
}

Node planPipHttp(Planner& plan, int64_t entries) {
    return planSharded(
        plan, entries, {}, 5, [&] { return plan.hex(1); }, [&] { return plan.hex(56); },
        [&](Node& root, Node&) { addDirectoryDecoy(root, "tmp", plan.oldFile()); });
}

struct Writer {
    timespec now{};
    std::vector<char> data = std::vector<char>(8192, 'z');
    TreeCounts counts;
    std::string error;

    bool fail(const std::string& what) {
        error = what + ": " + std::strerror(errno);
        return false;
    }

    bool setAge(int fd, int64_t age) {
        const timespec when = {now.tv_sec - age, now.tv_nsec};
        const timespec times[2] = {when, when};
        return ::futimens(fd, times) == 0;
    }

    bool writeFile(int parent, const std::string& name, const Node& node) {
        UniqueFd fd(::openat(parent, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd)
            return fail("create " + name);
        if (node.size > 0 &&
            ::write(fd.get(), data.data(), node.size) != static_cast<ssize_t>(node.size))
            return fail("write " + name);
        if (node.candidate) {
            struct stat st;
            if (::fstat(fd.get(), &st) != 0)
                return fail("stat " + name);
            if (st.st_blocks > 0) {
                ++counts.candidates;
                counts.candidateBytes += static_cast<uint64_t>(st.st_blocks) * 512;
            }
        }
        if (!setAge(fd.get(), node.age))
            return fail("set time of " + name);
        ++counts.files;
        return true;
    }

    bool writeChildren(int dirFd, const Node& dir) {
        // Hard links last: their partner must exist first.
        for (const bool links : {false, true}) {
            for (const auto& [name, child] : dir.children) {
                if ((child.kind == Node::Kind::hardlink) != links)
                    continue;
                ++counts.entries;
                counts.decoys += child.decoy ? 1 : 0;
                switch (child.kind) {
                case Node::Kind::directory: {
                    if (::mkdirat(dirFd, name.c_str(), 0755) != 0)
                        return fail("mkdir " + name);
                    UniqueFd fd(::openat(dirFd, name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!fd)
                        return fail("open " + name);
                    ++counts.directories;
                    if (!writeChildren(fd.get(), child) || !setAge(fd.get(), 30 * day))
                        return false;
                    break;
                }
                case Node::Kind::file:
                    if (!writeFile(dirFd, name, child))
                        return false;
                    break;
                case Node::Kind::symlink:
                    if (::symlinkat(child.linkTarget.c_str(), dirFd, name.c_str()) != 0)
                        return fail("symlink " + name);
                    break;
                case Node::Kind::hardlink:
                    if (::linkat(dirFd, child.linkTarget.c_str(), dirFd, name.c_str(), 0) != 0)
                        return fail("link " + name);
                    ++counts.files;
                    break;
                }
            }
        }
        return true;
    }
};

// Opens `path` below `base`, creating missing directories.
UniqueFd makeDirectories(int base, const std::vector<std::string>& components, std::string& error) {
    UniqueFd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (const std::string& component : components) {
        if (::mkdirat(current.get(), component.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "mkdir " + component + ": " + std::strerror(errno);
            return {};
        }
        UniqueFd next(::openat(current.get(), component.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            error = "open " + component + ": " + std::strerror(errno);
            return {};
        }
        current = std::move(next);
    }
    return current;
}

} // namespace

std::string countsPath(const std::string& home) {
    return home + "/.zuz-bench-tree";
}

std::string rootsPath(const std::string& home) {
    return home + "/.zuz-bench-roots";
}

std::string formatCounts(const HomeCounts& counts) {
    std::ostringstream out;
    for (size_t i = 0; i < counts.size(); ++i) {
        const TreeCounts& c = counts[i];
        out << targetKeys[i] << ' ' << c.entries << ' ' << c.directories << ' ' << c.files << ' '
            << c.candidates << ' ' << c.candidateBytes << ' ' << c.decoys << '\n';
    }
    return out.str();
}

std::optional<HomeCounts> parseCounts(const std::string& text) {
    std::istringstream in(text);
    HomeCounts counts;
    for (size_t i = 0; i < counts.size(); ++i) {
        std::string key;
        TreeCounts& c = counts[i];
        if (!(in >> key >> c.entries >> c.directories >> c.files >> c.candidates >>
              c.candidateBytes >> c.decoys) ||
            key != targetKeys[i])
            return std::nullopt;
    }
    return counts;
}

std::optional<HomeCounts> generateHome(const std::string& home, int64_t entriesPerTarget,
                                       uint64_t seed, std::string& error) {
    if (entriesPerTarget < 1000) {
        error = "at least 1000 entries per target";
        return std::nullopt;
    }
    if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "mkdir " + home + ": " + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd) {
        error = "open " + home + ": " + std::strerror(errno);
        return std::nullopt;
    }
    Planner plan(seed);
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    HomeCounts counts;
    std::string rootList;
    for (size_t target = 0; target < counts.size(); ++target) {
        using Planned = Node (*)(Planner&, int64_t);
        static constexpr Planned planners[] = {planAfterEffects, planXcode,  planPip,
                                               planNpm,          planPnpm,   planGo,
                                               planCcache,       planPipHttp};
        static_assert(std::size(planners) == std::tuple_size_v<HomeCounts>);
        static_assert(std::tuple_size_v<HomeCounts> <= std::size(cacheTable));
        const Node tree = planners[target](plan, entriesPerTarget);
        // Where the program under test looks: the roots of its profile.
        auto rootComponents = CacheTarget::allCases()[target].root(home);
        if (!rootComponents || rootComponents->empty()) {
            error = std::string(targetKeys[target]) + ": the cache root lies outside " + home;
            return std::nullopt;
        }
        std::vector<std::string> parents = std::move(*rootComponents);
        for (const std::string& component : parents)
            rootList += (&component == &parents.front() ? "" : "/") + component;
        rootList += '\n';
        const std::string leafName = parents.back();
        parents.pop_back();
        UniqueFd parent = makeDirectories(homeFd.get(), parents, error);
        if (!parent)
            return std::nullopt;
        if (::mkdirat(parent.get(), leafName.c_str(), 0755) != 0) {
            error = "cache root " + leafName + ": " + std::strerror(errno);
            return std::nullopt;
        }
        UniqueFd root(::openat(parent.get(), leafName.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root) {
            error = "open " + leafName + ": " + std::strerror(errno);
            return std::nullopt;
        }
        Writer writer;
        writer.now = now;
        if (!writer.writeChildren(root.get(), tree)) {
            error = writer.error;
            return std::nullopt;
        }
        if (writer.counts.entries != entriesPerTarget) {
            error = std::string(targetKeys[target]) + ": planned " +
                    std::to_string(writer.counts.entries) + " entries instead of " +
                    std::to_string(entriesPerTarget);
            return std::nullopt;
        }
        counts[target] = writer.counts;
    }
    std::ofstream(countsPath(home)) << formatCounts(counts);
    std::ofstream(rootsPath(home)) << rootList;
    return counts;
}

} // namespace zuz::bench
