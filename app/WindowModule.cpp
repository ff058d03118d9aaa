// The window as a separately loaded module: only the windowed start pays for loading the
// toolkit's libraries, never the command-line reports.
#include "app/Window.h"

extern "C" __attribute__((visibility("default"))) int zuz_run_window(int* argc, char** argv) {
    return zuz::runWindow(*argc, argv);
}
