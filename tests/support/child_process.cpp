#include "support/child_process.h"

// The one place in the test support that needs the operating system beyond
// the platform layer: the Windows build never starts servers itself (a wine
// run is given servers started natively), so it gets a stub.
#if defined(_WIN32)

namespace ql::test {

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>&, const std::string&,
                                                  std::string* error) {
  if (error) *error = "this build does not start programs";
  return nullptr;
}
bool ChildProcess::Supported() { return false; }
ChildProcess::~ChildProcess() {}
bool ChildProcess::Running() { return false; }
void ChildProcess::Stop() {}
void ChildProcess::Kill() {}

}  // namespace ql::test

#else

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ql::test {
namespace {

// Called between fork and exec, so only async-signal-safe calls.
void CloseInheritedDescriptors(long limit) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (close_range(3, ~0U, 0) == 0) return;
#endif
  for (long fd = 3; fd < limit; ++fd) close(static_cast<int>(fd));
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& logPath,
                                                  std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program given";
    return nullptr;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;

  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    if (error) *error = "cannot open " + logPath + ": " + std::strerror(errno);
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    CloseInheritedDescriptors(limit);
    execv(args[0], args.data());
    _exit(127);
  }
  int forkError = errno;
  close(log);
  close(null);
  if (pid < 0) {
    if (error) *error = std::string("fork failed: ") + std::strerror(forkError);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

bool ChildProcess::Supported() { return true; }

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == 0) return true;
  reaped_ = true;
  return false;
}

void ChildProcess::Kill() {
  if (!Running()) return;
  kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
  reaped_ = true;
}

void ChildProcess::Stop() {
  if (!Running()) return;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  for (int i = 0; i < 250 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (Running()) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(pid_), &status, 0);
    reaped_ = true;
  }
}

}  // namespace ql::test

#endif
