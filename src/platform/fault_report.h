// Makes a hardware fault anywhere in the process end it with a failing status.
// Windows does not always let such a fault end the process: a fault inside a
// DLL's unload hook is swallowed by the loader, and the program then exits
// with main's status, so a test program that crashed on its way out would
// still count as passed. Test programs call this first thing in main.
#pragma once

namespace ql::platform {

// The status a test program ends with after a hardware fault.
constexpr int kHardwareFaultExitCode = 99;

// On Windows, the first handler to see any access violation, illegal
// instruction, division by zero, stack overflow or heap corruption writes one
// line to standard error and ends the process with kHardwareFaultExitCode,
// whoever would have handled the fault. Elsewhere a fault is already a fatal
// signal that the parent sees, so nothing is installed.
void EndProcessOnHardwareFault();

}  // namespace ql::platform
