#pragma once

namespace zuz {

// Loads the window module shipped with the program (next to it, or in its bundle's PlugIns) and
// runs the windowed application.
// Gives 1, with a line on standard error, when the module cannot be loaded.
int runWindowModule(int& argc, char** argv);

} // namespace zuz
