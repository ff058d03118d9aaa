// The few Foundation declarations platform/Trash_mac.mm uses, written from Apple's documented
// signatures for the mac compile check of scripts/test, whose toolchain ships no SDK frameworks.
// Only compiled against, never linked: a real Mac build uses the SDK's Foundation instead.
#pragma once

#import <objc/NSObject.h>

@interface NSError : NSObject
@end

@interface NSURL : NSObject
// macOS 10.9 and later.
+ (NSURL*)fileURLWithFileSystemRepresentation:(const char*)path
                                  isDirectory:(BOOL)isDir
                                relativeToURL:(NSURL*)baseURL
    __attribute__((availability(macos, introduced = 10.9)));
// macOS 10.9 and later; nil-safe to message.
@property(readonly) const char* fileSystemRepresentation
    __attribute__((availability(macos, introduced = 10.9)));
@end

@interface NSFileManager : NSObject
+ (NSFileManager*)defaultManager;
// macOS 10.8 and later.
- (BOOL)trashItemAtURL:(NSURL*)url
      resultingItemURL:(NSURL**)outResultingURL
                 error:(NSError**)error __attribute__((availability(macos, introduced = 10.8)));
@end
