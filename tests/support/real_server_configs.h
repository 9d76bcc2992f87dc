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
  // kNginxTls: the port of each TlsEndpoint.
  std::vector<int> tlsPorts;
};

// The program to run for the kind (an interpreter for the Python servers),
// or empty when it is not installed.
std::string FindProgram(ServerKind kind);

// Writes the configuration for serving root on 127.0.0.1:port into work and
// returns the command; false with *error when that is impossible. kNginxTls
// expects the certificates of tools/serve/make-test-certs.sh in certs and
// picks a free port for every endpoint.
bool PlanLaunch(ServerKind kind, const std::string& program, int port, const std::string& root, const std::string& work,
                const std::string& certs, LaunchPlan* plan, std::string* error);

// The openssl command, for making the certificates, or empty.
std::string FindOpenSsl();
// tools/serve/make-test-certs.sh in the source tree.
std::string CertificateScript();

}  // namespace ql::test
