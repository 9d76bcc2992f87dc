// Faults where the first argument says, with the test programs' fault guard
// installed: "unload" while the process exits, "main" on the main thread,
// "thread" on another thread. Each must end with the guard's status.
#include <cstring>
#include <thread>

#include "faulting_unload.h"
#include "platform/fault_report.h"

int main(int argc, char** argv) {
  ql::platform::EndProcessOnHardwareFault();
  const char* where = argc > 1 ? argv[1] : "";
  if (std::strcmp(where, "unload") == 0) ArmFaultOnUnload();
  if (std::strcmp(where, "main") == 0) FaultNow();
  if (std::strcmp(where, "thread") == 0) std::thread(FaultNow).join();
  return 0;
}
