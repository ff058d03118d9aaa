#include "platform/Profile.h"

namespace zuz::platform {

Profile buildProfile() {
#if defined(ZUZ_PROFILE_MACOS)
    return Profile::macOS;
#else
    return Profile::linuxOS;
#endif
}

} // namespace zuz::platform
