#pragma once

namespace zuz {

// Loads the window module that sits next to the program and runs the windowed application.
// Gives 1, with a line on standard error, when the module cannot be loaded.
int runWindowModule(int& argc, char** argv);

} // namespace zuz
