// The test process's environment and, on Windows, the user's proxy
// settings in the registry: set for one test and put back after it. The
// environment is the whole process's, so only a test alone in its process
// (as CTest runs each) may change it.
#pragma once

#include <string>

namespace ql::test {

// Sets (or, with unset, removes) the variable; the variable's former state
// comes back when the object goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  explicit ScopedVariable(const char* name);  // unset
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Removes every variable a proxy may be read from, so that a developer's
// http_proxy never reaches the tests' loopback servers.
void ClearProxyVariables();

// Windows only: the user's proxy settings (Internet Settings), written as
// the control panel writes them; false elsewhere or when they cannot be
// written. RemoveSystemProxy puts the "no proxy" state back.
bool WriteSystemProxy(const std::string& server, const std::string& bypass);
void RemoveSystemProxy();

}  // namespace ql::test
