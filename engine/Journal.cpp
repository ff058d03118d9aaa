#include "engine/Journal.h"

#include "platform/StateDirectory.h"
#include "platform/Text.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

namespace zuz {
namespace {

// Spaces separate fields and newlines end lines, so neither may appear in one; "%" starts an
// escape. Bytes above 0x7F pass as they are: a name need not be valid UTF-8.
std::string encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <typename Number> bool number(std::string_view text, Number& out) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// A process-wide count, so that two cleanups of one process started within the clock's
// resolution still get two names.
std::string newCleanupId() {
    static unsigned counter = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
           std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

int64_t secondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::vector<const JournalMove*> JournalCleanup::movedEntries() const {
    std::vector<const JournalMove*> out;
    for (const JournalMove& move : moves)
        if (move.state == JournalMove::State::moved)
            out.push_back(&move);
    return out;
}

namespace journal {

std::vector<JournalCleanup> parse(const std::vector<std::string>& lines) {
    std::vector<JournalCleanup> cleanups;
    std::unordered_map<std::string, size_t> byId;
    // cleanup index and sequence -> position in its moves
    std::vector<std::unordered_map<uint64_t, size_t>> bySequence;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> f = fieldsOf(line);
        if (f.size() < 2)
            continue;
        const std::string id(f[1]);
        if (f[0] == "cleanup" && f.size() == 5) {
            JournalCleanup cleanup;
            cleanup.id = id;
            if (byId.count(id) || !number(f[2], cleanup.trash.device) ||
                !number(f[3], cleanup.trash.inode) || !number(f[4], cleanup.startedSeconds))
                continue;
            byId.emplace(id, cleanups.size());
            cleanups.push_back(std::move(cleanup));
            bySequence.emplace_back();
            continue;
        }
        const auto found = byId.find(id);
        if (found == byId.end())
            continue;
        JournalCleanup& cleanup = cleanups[found->second];
        auto& sequences = bySequence[found->second];
        if (f[0] == "claim" && f.size() == 15) {
            JournalMove move;
            FileStamp& stamp = move.stamp;
            const auto entry = platform::percentDecoded(f[3]);
            const auto path = platform::percentDecoded(f[14]);
            if (!number(f[2], move.sequence) || !entry || !path || !number(f[4], move.infoInode) ||
                !number(f[5], move.infoModified.seconds) ||
                !number(f[6], move.infoModified.nanos) || !number(f[7], stamp.identity.device) ||
                !number(f[8], stamp.identity.inode) || !number(f[9], stamp.size) ||
                !number(f[10], stamp.modifiedSeconds) || !number(f[11], stamp.modifiedNanos) ||
                !number(f[12], stamp.changedSeconds) || !number(f[13], stamp.changedNanos) ||
                sequences.count(move.sequence))
                continue;
            move.entry = *entry;
            move.originalPath = *path;
            sequences.emplace(move.sequence, cleanup.moves.size());
            cleanup.moves.push_back(std::move(move));
            continue;
        }
        // The claim a mark names by its sequence; none when the line names no known claim.
        const auto markedMove = [&]() -> JournalMove* {
            uint64_t sequence = 0;
            if (!number(f[2], sequence))
                return nullptr;
            const auto at = sequences.find(sequence);
            return at == sequences.end() ? nullptr : &cleanup.moves[at->second];
        };
        if ((f[0] == "moved" || f[0] == "released") && f.size() == 3) {
            JournalMove* move = markedMove();
            // The first mark holds: a claim is marked once, by its run or by the one settling it.
            if (move && move->state == JournalMove::State::claimed)
                move->state =
                    f[0] == "moved" ? JournalMove::State::moved : JournalMove::State::released;
            continue;
        }
        if ((f[0] == "returned" || f[0] == "kept") && f.size() == 3) {
            JournalMove* move = markedMove();
            if (move && move->putBack == JournalMove::Return::none)
                move->putBack =
                    f[0] == "returned" ? JournalMove::Return::returned : JournalMove::Return::kept;
        }
    }
    return cleanups;
}

std::vector<JournalCleanup> read(int stateDirFd) {
    const auto lines = platform::readCompleteLines(stateDirFd, fileName);
    return lines ? parse(*lines) : std::vector<JournalCleanup>{};
}

std::vector<JournalCleanup> read(const std::string& home) {
    platform::UniqueFd state;
    if (platform::openStateDirectory(home, false, state))
        return {};
    return read(state.get());
}

const JournalCleanup* latest(const std::vector<JournalCleanup>& cleanups, const TrashKey& trash) {
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        if (it->trash == trash)
            return &*it;
    return nullptr;
}

std::string compacted(const std::vector<std::string>& lines, size_t keep) {
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        const auto f = fieldsOf(line);
        if (f.size() == 5 && f[0] == "cleanup")
            order.emplace_back(f[1]);
    }
    std::unordered_set<std::string> kept;
    for (size_t i = order.size() > keep ? order.size() - keep : 0; i < order.size(); ++i)
        kept.insert(order[i]);
    std::string text;
    for (const std::string& line : lines) {
        const auto f = fieldsOf(line);
        if (f.size() >= 2 && kept.count(std::string(f[1])))
            text.append(line).push_back('\n');
    }
    return text;
}

} // namespace journal

JournalWriter::JournalWriter(platform::AppendLog log, StampOf stampOf)
    : log_(std::move(log)), stampOf_(std::move(stampOf)), id_(newCleanupId()) {}

std::error_code JournalWriter::begin(const TrashKey& trash) {
    log_.add("cleanup " + id_ + " " + std::to_string(trash.device) + " " +
             std::to_string(trash.inode) + " " + std::to_string(secondsNow()) + "\n");
    return log_.flush();
}

std::error_code JournalWriter::claiming(const platform::TrashClaim& claim) {
    FileStamp stamp = stampOf_ ? stampOf_(claim.expected) : FileStamp{};
    // The identity is the one the move checks, whatever the lookup found.
    stamp.identity = {claim.expected.device, claim.expected.inode};
    const uint64_t sequence = nextSequence_++;
    open_[claim.entry] = sequence;
    log_.add("claim " + id_ + " " + std::to_string(sequence) + " " + encoded(claim.entry) + " " +
             std::to_string(claim.infoInode) + " " + std::to_string(claim.infoModified.seconds) +
             " " + std::to_string(claim.infoModified.nanos) + " " +
             std::to_string(stamp.identity.device) + " " + std::to_string(stamp.identity.inode) +
             " " + std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedSeconds) + " " +
             std::to_string(stamp.modifiedNanos) + " " + std::to_string(stamp.changedSeconds) +
             " " + std::to_string(stamp.changedNanos) + " " + encoded(claim.originalPath) + "\n");
    // Queued: the Trash commits it before the info file takes the name, so that a run killed
    // after that leaves nothing the next run cannot settle.
    return {};
}

std::error_code JournalWriter::commit(bool durable) {
    return durable ? log_.sync() : log_.flush();
}

void JournalWriter::moved(const platform::TrashClaim& claim) {
    mark(claim, "moved");
}

void JournalWriter::released(const platform::TrashClaim& claim) {
    mark(claim, "released");
}

void JournalWriter::mark(const platform::TrashClaim& claim, const char* kind) {
    const auto found = open_.find(claim.entry);
    if (found == open_.end())
        return;
    log_.add(std::string(kind) + " " + id_ + " " + std::to_string(found->second) + "\n");
    open_.erase(found);
}

void JournalWriter::settled(const std::string& cleanupId, uint64_t sequence, bool moved) {
    log_.add(std::string(moved ? "moved " : "released ") + cleanupId + " " +
             std::to_string(sequence) + "\n");
}

std::error_code JournalWriter::putBack(const std::string& cleanupId, uint64_t sequence,
                                       bool returned) {
    log_.add(std::string(returned ? "returned " : "kept ") + cleanupId + " " +
             std::to_string(sequence) + "\n");
    return log_.flush();
}

} // namespace zuz
