#pragma once

#ifdef FAULTING_UNLOAD_BUILDING
#define FAULTING_UNLOAD_API __declspec(dllexport)
#else
#define FAULTING_UNLOAD_API __declspec(dllimport)
#endif

// Makes the DLL fault while it unloads at process exit.
FAULTING_UNLOAD_API void ArmFaultOnUnload();
// Faults on the calling thread.
FAULTING_UNLOAD_API void FaultNow();
