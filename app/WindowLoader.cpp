#include "app/WindowLoader.h"

#include "platform/Module.h"

#include <cstdio>
#include <dlfcn.h>

namespace zuz {

// The installed layout's module folder, relative to the program's (set by the build on Linux;
// the Mac's bundle has PlugIns instead).
#ifndef ZUZ_MODULE_FROM_BIN
#define ZUZ_MODULE_FROM_BIN ""
#endif

int runWindowModule(int& argc, char** argv) {
    const platform::ModuleHandle module =
        platform::openProgramModule("zuz-ovizivu-window.so", ZUZ_MODULE_FROM_BIN);
    if (!module.handle) {
        std::fprintf(stderr, "zuz-ovizivu: cannot load the window: %s\n", module.error.c_str());
        return 1;
    }
    using Entry = int (*)(int*, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module.handle, "zuz_run_window"));
    if (!entry) {
        std::fprintf(stderr, "zuz-ovizivu: cannot load the window: %s\n", ::dlerror());
        return 1;
    }
    // The module stays loaded until the process ends: Qt's exit handlers live in it.
    return entry(&argc, argv);
}

} // namespace zuz
