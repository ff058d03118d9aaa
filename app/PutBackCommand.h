#pragma once

#include <iosfwd>
#include <istream>

namespace zuz {

class PutBack;

// --put-back: the last cleanup's files that are still in the Trash go back to their places.
// On a terminal it asks first (unless `assumeYes`); without one and without --yes it moves
// nothing. Each file not put back is named on standard output before the outcome line. Exit
// status: 0 every file back, 3 some not put back, 1 nothing tried (no question possible, the
// question declined, nothing to put back, another cleanup running, a failure).
int runPutBack(const PutBack& putBack, bool assumeYes, bool onTerminal, std::istream& in,
               std::ostream& out, std::ostream& err);

} // namespace zuz
