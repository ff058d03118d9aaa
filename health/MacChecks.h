#pragma once

#include "health/HealthCheck.h"
#include "system/CommandOutput.h"

namespace zuz::health {

// The rows the Mac reads from its system tools, each started once through `runner`.
RowOutcome macOSVersionOutcome(const CommandRunner& runner);     // /usr/bin/sw_vers
RowOutcome memoryPressureOutcome(const CommandRunner& runner);   // /usr/bin/memory_pressure
RowOutcome macProcessMemoryOutcome(const CommandRunner& runner); // /bin/ps
RowOutcome macBatteryOutcome(const CommandRunner& runner);       // /usr/bin/pmset
RowOutcome timeMachineOutcome(const CommandRunner& runner);      // /usr/bin/tmutil
RowOutcome fileVaultOutcome(const CommandRunner& runner);        // /usr/bin/fdesetup

} // namespace zuz::health
