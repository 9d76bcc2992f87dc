// A DLL whose unload faults: its static object's destructor runs from the
// DLL's detach hook while the process exits, where the loader swallows faults.
#include "faulting_unload.h"

namespace {

volatile int* volatile nowhere = nullptr;

struct FaultsWhenDestroyed {
  ~FaultsWhenDestroyed() {
    if (armed) *nowhere = 1;
  }
  bool armed = false;
};

FaultsWhenDestroyed onUnload;

}  // namespace

void ArmFaultOnUnload() { onUnload.armed = true; }

void FaultNow() { *nowhere = 1; }
