#include "support/RandomCacheTree.h"

#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace zuz::test {
namespace {

std::string rootPath(CacheTarget target) {
    std::string path = cacheRoot(target);
    path.pop_back();
    return path;
}

// Each target's root as the engine resolves it for the build's profile.
const std::array<std::string, 3>& roots() {
    static const std::array<std::string, 3> paths = {
        rootPath(CacheTarget::afterEffects),
        rootPath(CacheTarget::xcode),
        rootPath(CacheTarget::pip),
    };
    return paths;
}
// The depth at which each target takes files; directories above it.
constexpr std::array<int, 3> fileDepths = {4, 2, 5};

class Builder {
public:
    Builder(uint64_t seed, const RandomTreeOptions& options) : random_(seed), options_(options) {}

    void build(const std::string& root, size_t target, RandomTree& tree) {
        target_ = target;
        entries_ = 0;
        fs::create_directories(root);
        own(root, false);
        fill(root, 1);
        tree.entries[target] = entries_;
        // Deepest first: a locked directory would keep its children out of reach.
        for (auto it = toLock_.rbegin(); it != toLock_.rend(); ++it) {
            ::chmod(it->first.c_str(), it->second);
            tree.locked.push_back(it->first);
        }
        toLock_.clear();
    }

private:
    uint64_t below(uint64_t bound) { return bound ? random_() % bound : 0; }
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }

    std::string hex(size_t length, bool upper = false) {
        std::string out(length, '0');
        for (char& c : out)
            c = (upper ? "0123456789ABCDEF" : "0123456789abcdef")[below(16)];
        return out;
    }

    // A name the target accepts for a directory at `depth`.
    std::string directoryName(int depth) {
        switch (target_) {
        case 0:
            if (depth == 1)
                return std::to_string(below(30)) + "." + std::to_string(below(10)) +
                       (chance(30) ? "." + std::to_string(below(5)) : "");
            if (depth == 2)
                return "Disk Cache - " + hex(3, true) + ".noindex";
            return {"0123456789abcdefABCDEF"[below(22)], "0123456789ABCDEF"[below(16)]};
        case 1:
            return hex(1 + below(6), true) + "Z";
        default:
            return depth == 4 ? hex(chance(50) ? 50 : 56) : hex(2);
        }
    }

    // A name at the same depth that the rules refuse.
    std::string refusedDirectoryName(int depth) {
        switch (target_) {
        case 0:
            return depth == 1 ? "24" : depth == 2 ? "Disk Cache.noindex" : "abc";
        case 1:
            return "lower" + hex(2);
        default:
            return depth == 4 ? hex(55) : hex(2, true) + "Z";
        }
    }

    std::string fileName() {
        static constexpr std::array<const char*, 3> suffixes = {".aecache", ".pcm", ".whl"};
        return hex(4 + below(8)) + suffixes[target_];
    }

    void own(const std::string& path, bool foreign) {
        if (!options_.owner)
            return;
        const uid_t uid = foreign ? options_.foreignUid : options_.owner->first;
        if (::lchown(path.c_str(), uid, options_.owner->second) != 0)
            throw std::runtime_error("cannot give away " + path);
    }

    void writeFile(const std::string& path, size_t size, double ageDays, bool foreign = false) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path);
        const bool written = size == 0 || ::write(fd, "zzzzzzzz", std::min<size_t>(size, 8)) > 0;
        const timespec when = {static_cast<time_t>(std::time(nullptr) - ageDays * 86400), 0};
        const timespec times[2] = {when, when};
        ::futimens(fd, times);
        ::close(fd);
        if (!written)
            throw std::runtime_error("cannot write " + path);
        own(path, foreign);
    }

    void makeDirectory(const std::string& path, bool foreign = false) {
        if (::mkdir(path.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + path);
        own(path, foreign);
    }

    // Children of `dir`, which lies at `depth - 1`.
    void fill(const std::string& dir, int depth) {
        const int fileDepth = fileDepths[target_];
        const int widest =
            depth == fileDepth ? options_.widest : std::max(2, options_.widest / depth);
        const int count = static_cast<int>(below(static_cast<uint64_t>(widest) + 1));
        for (int i = 0; i < count && entries_ < 700; ++i) {
            if (depth < fileDepth)
                addBelowFiles(dir, depth);
            else
                addAtFiles(dir, depth);
        }
    }

    // Adds `name` unless taken; the full path, or nothing.
    std::optional<std::string> fresh(const std::string& dir, const std::string& name) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            return std::nullopt;
        ++entries_;
        return path;
    }

    void addBelowFiles(const std::string& dir, int depth) {
        const uint64_t kind = below(100);
        if (kind < 70) {
            if (auto path = fresh(dir, directoryName(depth))) {
                makeDirectory(*path);
                fill(*path, depth + 1);
            }
        } else if (kind < 74) {
            // A directory the walk must not enter, with what would be a candidate inside.
            const std::string name =
                chance(50) ? "." + directoryName(depth) : refusedDirectoryName(depth);
            if (auto path = fresh(dir, name)) {
                makeDirectory(*path);
                fill(*path, depth + 1);
            }
        } else if (kind < 79 && options_.lockedDirectories) {
            if (auto path = fresh(dir, directoryName(depth))) {
                makeDirectory(*path);
                fill(*path, depth + 1);
                static constexpr std::array<mode_t, 3> modes = {0, 0300, 0600};
                toLock_.emplace_back(*path, modes[below(modes.size())]);
            }
        } else if (kind < 83) {
            // Others may write it: entered only with the sticky bit.
            if (auto path = fresh(dir, directoryName(depth))) {
                makeDirectory(*path);
                fill(*path, depth + 1);
                toLock_.emplace_back(*path, chance(50) ? 0770 : 01777);
            }
        } else if (kind < 87 && options_.foreignEntries) {
            if (auto path = fresh(dir, directoryName(depth))) {
                makeDirectory(*path, true);
                fill(*path, depth + 1);
                ::chmod(path->c_str(), 0755);
            }
        } else if (kind < 91) {
            // A link where a directory could be: to a sibling, or out of the cache.
            if (auto path = fresh(dir, directoryName(depth))) {
                const std::string target = chance(50) ? "." : "/tmp";
                if (::symlink(target.c_str(), path->c_str()) != 0)
                    throw std::runtime_error("cannot link " + *path);
                own(*path, false);
            }
        } else if (kind < 95) {
            // A file with a directory's name.
            if (auto path = fresh(dir, directoryName(depth)))
                writeFile(*path, 1, 30);
        } else {
            if (auto path = fresh(dir, "." + hex(3)))
                writeFile(*path, 1, 30);
        }
    }

    void addAtFiles(const std::string& dir, int depth) {
        const uint64_t kind = below(100);
        if (kind < 60) {
            if (auto path = fresh(dir, fileName()))
                writeFile(*path, 1 + below(9000), 8 + below(300));
        } else if (kind < 64) {
            if (auto path = fresh(dir, fileName()))
                writeFile(*path, 100, 2); // young
        } else if (kind < 68) {
            if (auto path = fresh(dir, fileName()))
                writeFile(*path, 0, 30); // no blocks
        } else if (kind < 72) {
            if (auto path = fresh(dir, "." + fileName()))
                writeFile(*path, 10, 30);
        } else if (kind < 76) {
            if (auto path = fresh(dir, fileName() + ".part"))
                writeFile(*path, 10, 30);
        } else if (kind < 80) {
            auto first = fresh(dir, fileName());
            auto second = first ? fresh(dir, fileName()) : std::nullopt;
            if (first)
                writeFile(*first, 10, 30);
            if (second && ::link(first->c_str(), second->c_str()) != 0)
                throw std::runtime_error("cannot link " + *second);
        } else if (kind < 84) {
            if (auto path = fresh(dir, fileName())) {
                if (::symlink("elsewhere.bin", path->c_str()) != 0)
                    throw std::runtime_error("cannot link " + *path);
                own(*path, false);
            }
        } else if (kind < 87) {
            if (auto path = fresh(dir, fileName())) {
                if (::mkfifo(path->c_str(), 0600) != 0)
                    throw std::runtime_error("cannot make fifo " + *path);
                own(*path, false);
            }
        } else if (kind < 90) {
            // A directory with a file's name: never entered, never a candidate.
            if (auto path = fresh(dir, fileName())) {
                makeDirectory(*path);
                if (auto inner = fresh(*path, fileName()))
                    writeFile(*inner, 10, 30);
            }
        } else if (kind < 94 && options_.foreignEntries) {
            if (auto path = fresh(dir, fileName()))
                writeFile(*path, 10, 30, true);
        } else {
            if (auto path = fresh(dir, fileName()))
                writeFile(*path, 1 + below(100), 8 + below(30));
        }
        (void)depth;
    }

    std::mt19937_64 random_;
    RandomTreeOptions options_;
    size_t target_ = 0;
    int64_t entries_ = 0;
    std::vector<std::pair<std::string, mode_t>> toLock_;
};

} // namespace

RandomTree buildRandomCacheTrees(const std::string& home, uint64_t seed,
                                 const RandomTreeOptions& options) {
    RandomTree tree;
    Builder builder(seed, options);
    for (size_t target = 0; target < roots().size(); ++target) {
        builder.build(home + "/" + roots()[target], target, tree);
    }
    if (options.owner) {
        // The chain from the home down to each root.
        for (const std::string& root : roots()) {
            fs::path path = root;
            for (fs::path walked = home; const auto& part : path) {
                walked /= part;
                if (::lchown(walked.c_str(), options.owner->first, options.owner->second) != 0)
                    throw std::runtime_error("cannot give away " + walked.string());
            }
        }
        ::lchown(home.c_str(), options.owner->first, options.owner->second);
    }
    writeBack(home);
    return tree;
}

void unlockRandomTree(const RandomTree& tree) {
    for (auto it = tree.locked.rbegin(); it != tree.locked.rend(); ++it)
        ::chmod(it->c_str(), 0700);
}

} // namespace zuz::test
