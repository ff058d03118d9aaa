#include "app/PutBackCommand.h"

#include "engine/PutBack.h"

#include <ostream>
#include <string>

namespace zuz {

int runPutBack(const PutBack& putBack, bool assumeYes, bool onTerminal, std::istream& in,
               std::ostream& out, std::ostream& err) {
    const auto plan = putBack.plan();
    if (!plan) {
        err << "Nothing to put back: no cleanup has files still in the Trash.\n" << std::flush;
        return 1;
    }
    if (!assumeYes) {
        if (!onTerminal) {
            err << "Nothing put back: no terminal to ask; add --yes to put the files back.\n"
                << std::flush;
            return 1;
        }
        out << "From " << putBackCachesText(*plan) << ".\n"
            << putBackQuestion(*plan) << " [y/N] " << std::flush;
        std::string answer;
        if (!std::getline(in, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
            out << "Nothing put back.\n" << std::flush;
            return 1;
        }
    }
    const PutBackResult result = putBack.run();
    for (const NotPutBack& entry : result.notPutBack)
        out << notPutBackText(entry) << '\n';
    if (result.anotherCleanupRunning || result.failed || result.nothingToDo) {
        out << std::flush;
        err << putBackOutcomeText(result) << '\n' << std::flush;
        return 1;
    }
    out << putBackOutcomeText(result) << '\n' << std::flush;
    return result.notPutBack.empty() ? 0 : 3;
}

} // namespace zuz
