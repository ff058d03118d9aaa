#pragma once

namespace zuz {

// Runs the windowed application until the user quits; the toolkit starts only here.
int runWindow(int& argc, char** argv);

} // namespace zuz
