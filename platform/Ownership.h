#pragma once

// Who besides its owner may change a directory, and the user's private group, looked up once per
// run through the system's user and group databases.

#include "platform/FileStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zuz::platform {

// How long one lookup of the private group may take: a directory service that does not answer
// in time leaves the user without one.
inline constexpr std::chrono::milliseconds groupLookupLimit{3000};

// The group of `uid` that no one else is in, when it has one: its primary group, when that group
// lists no member but the user and no other account has it as primary group (the private group
// that useradd makes with USERGROUPS_ENAB). Nothing when a lookup fails or takes longer than
// `limit`; the enumeration of accounts then counts as failed too.
std::optional<uint32_t> privateGroupOf(uint32_t uid,
                                       std::chrono::milliseconds limit = groupLookupLimit);

// A user, with the group that counts as theirs alone.
struct Owner {
    uint32_t uid = 0;
    std::optional<uint32_t> privateGroup;

    // The owner alone can change `status`: it is theirs, and no one else may write it. Write
    // permission for the group is harmless when the group is the owner's private group (umask
    // 002 with a group per user). Another group or others may write only with the sticky bit,
    // which still keeps them from renaming or replacing the owner's entries.
    bool guards(const FileStatus& status) const;
};

} // namespace zuz::platform
