#include "app/WindowLoader.h"

#include <cstdio>
#include <dlfcn.h>

namespace zuz {

int runWindowModule(int& argc, char** argv) {
    // A bare name: the dynamic loader looks in the program's own run path, its directory.
    void* module = ::dlopen("zuz-ovizivu-window.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "zuz-ovizivu: cannot load the window: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int*, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "zuz_run_window"));
    if (!entry) {
        std::fprintf(stderr, "zuz-ovizivu: cannot load the window: %s\n", ::dlerror());
        return 1;
    }
    // The module stays loaded until the process ends: Qt's exit handlers live in it.
    return entry(&argc, argv);
}

} // namespace zuz
