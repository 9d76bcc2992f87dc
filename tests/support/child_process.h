// Starting and stopping another program for the interoperability tests. Only
// the native build can do it; on Windows Spawn always reports that it cannot.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ql::test {

class ChildProcess {
 public:
  // Runs argv[0] (a path) with the arguments, stdin from the null device and
  // stdout and stderr appended to logPath. Inherits none of this process's
  // descriptors, so test sockets stay ours. Null with *error set on failure.
  static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv, const std::string& logPath,
                                             std::string* error);
  static bool Supported();

  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  // Asks the program to end (SIGTERM), forces it after a grace period, and reaps it.
  void Stop();
  // Ends the program at once (SIGKILL), as a crash would, and reaps it.
  void Kill();

 private:
  explicit ChildProcess(long pid) : pid_(pid) {}
  long pid_;
  bool reaped_ = false;
};

}  // namespace ql::test
