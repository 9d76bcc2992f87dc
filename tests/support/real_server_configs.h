// How each real server is found and started: its program, its temporary
// configuration, its command line.
#pragma once

#include <string>
#include <vector>

#include "support/real_servers.h"

namespace ql::test {

struct LaunchPlan {
  std::vector<std::string> argv;
  // Set when the server picks its own port and writes it to this file.
  std::string portFile;
};

// The program to run for the kind (an interpreter for the Python servers),
// or empty when it is not installed.
std::string FindProgram(ServerKind kind);

// Writes the configuration for serving root on 127.0.0.1:port into work and
// returns the command; false with *error when that is impossible.
bool PlanLaunch(ServerKind kind, const std::string& program, int port, const std::string& root, const std::string& work,
                LaunchPlan* plan, std::string* error);

}  // namespace ql::test
