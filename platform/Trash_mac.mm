// macOS: the system's own move to the Trash, behind the same interface as Trash.cpp (the
// freedesktop.org trash), which macOS builds leave out. Not built on Linux.

#include "platform/Trash.h"

#import <Foundation/Foundation.h>

namespace zuz::platform {

Trash::Trash() = default;

Trash::Trash(std::string home) : home_(std::move(home)) {}

std::error_code Trash::open() { return {}; }

std::error_code Trash::move(const std::string& absolutePath) {
    @autoreleasepool {
        NSURL* url = [NSURL fileURLWithFileSystemRepresentation:absolutePath.c_str()
                                                    isDirectory:NO
                                                  relativeToURL:nil];
        NSError* error = nil;
        if ([[NSFileManager defaultManager] trashItemAtURL:url resultingItemURL:nil error:&error])
            return {};
        // The error's text is never shown; only failure matters to the caller.
        return std::make_error_code(std::errc::io_error);
    }
}

std::error_code moveToTrash(const std::string& absolutePath) { return Trash().move(absolutePath); }

} // namespace zuz::platform
