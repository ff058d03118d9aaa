#pragma once

#include "engine/ScanRecords.h"

#include <sstream>
#include <string>
#include <vector>

namespace zuz::test {

// Every field of a scan's results that the cleanup relies on, one candidate per line, in the
// order found: two scans that give the same text found the same files in the same order.
inline std::string describeScan(const std::vector<ScanResult>& results) {
    std::ostringstream out;
    for (const ScanResult& result : results) {
        out << result.target.rawValue() << (result.limited ? " limited" : " complete")
            << (result.selected ? " selected" : "") << '\n';
        for (const CacheCandidate& candidate : result.candidates) {
            for (const std::string& component : candidate.components)
                out << component << '/';
            out << " parents";
            for (const FileIdentity& parent : candidate.parents)
                out << ' ' << parent.device << ':' << parent.inode;
            const FileStamp& stamp = candidate.stamp;
            out << " stamp " << stamp.identity.device << ':' << stamp.identity.inode << ' '
                << stamp.size << ' ' << stamp.modifiedSeconds << '.' << stamp.modifiedNanos << ' '
                << stamp.changedSeconds << '.' << stamp.changedNanos << " bytes " << candidate.bytes
                << '\n';
        }
    }
    return out.str();
}

} // namespace zuz::test
