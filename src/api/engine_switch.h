// The engine switch: which engine the fourteen functions of the first
// interface run, as the person who installed the library set it in
// quillon.ini beside the library file and in QUILLON_OPTIONS. Read once, at
// the first call that needs it (never while the library loads); off unless
// configured, and off whenever a line of it cannot be read.
#pragma once

#include <string>

#include "source/extended_options.h"

namespace ql::api {

struct EngineSwitch {
  bool extended = false;
  source::ExtendedOptions options;
  // What QL_GetInfo(NULL, QL_INFO_SETTINGS) reports.
  std::string settings;
};

// Thread-safe; leaves the calling thread's last-error value as it was.
const EngineSwitch& TheEngineSwitch();

}  // namespace ql::api
