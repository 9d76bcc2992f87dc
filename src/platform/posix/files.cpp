// The download's output file on POSIX: plain descriptors, so that a block
// goes to the kernel in one write and nothing waits in a stdio buffer, and
// the file's identity (device and inode) is kept for a safe delete.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"

namespace ql::platform {

struct OutputFile {
  int descriptor;
  std::string path;
  dev_t device;
  ino_t inode;
  bool regular;
};

namespace {

// File names are UTF-8 paths; a lone surrogate becomes U+FFFD.
std::string PathOf(const WideChar* name) {
  std::string out;
  for (const WideChar* p = name; *p; ++p) {
    char32_t c = static_cast<char16_t>(*p);
    char16_t next = static_cast<char16_t>(p[1]);
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool WriteAll(int descriptor, const char* data, std::uint32_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::uint32_t>(written);
  }
  return true;
}

// A pipe whose reader went away raises SIGPIPE, which would end the host's
// process: the signal is held back for the write and a SIGPIPE it caused is
// taken off the thread again, so the write just fails.
bool WriteWithoutSigpipe(int descriptor, const char* data, std::uint32_t size) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  if (::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0) return false;
  sigset_t pending;
  sigemptyset(&pending);
  bool alreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  bool ok = WriteAll(descriptor, data, size);
  if (!ok && errno == EPIPE && !alreadyPending) {
    const timespec noWait = {0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

// The name still leads, without a symbolic link, to the regular file opened.
bool StillOurs(const OutputFile& file) {
  struct stat now;
  return file.regular && ::lstat(file.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.device &&
         now.st_ino == file.inode;
}

}  // namespace

OutputFile* OpenOutputFile(const WideChar* name) {
  std::string path = PathOf(name);
  // O_NONBLOCK makes a FIFO without a reader fail at once instead of holding
  // the call until one comes; writes block again once it is open.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat opened;
  int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(descriptor, &opened) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  auto* file = new (std::nothrow) OutputFile{descriptor, path, opened.st_dev, opened.st_ino, S_ISREG(opened.st_mode)};
  if (file == nullptr) ::close(descriptor);
  return file;
}

bool WriteOutputFile(OutputFile* file, const char* data, std::uint32_t size) {
  return file->regular ? WriteAll(file->descriptor, data, size) : WriteWithoutSigpipe(file->descriptor, data, size);
}

bool CloseOutputFile(OutputFile* file, bool keep) {
  // Checked while the descriptor still holds the inode, so its number cannot
  // have gone to another file yet.
  if (!keep && StillOurs(*file)) ::unlink(file->path.c_str());
  bool closed = ::close(file->descriptor) == 0;
  if (keep && !closed && StillOurs(*file)) ::unlink(file->path.c_str());
  delete file;
  return keep && closed;
}

bool IsReplaceableTarget(const WideChar* target) {
  struct stat now;
  if (::lstat(PathOf(target).c_str(), &now) != 0) return errno == ENOENT;
  return S_ISREG(now.st_mode);
}

OutputFile* OpenReplacementFile(const WideChar* target) {
  static std::atomic<unsigned> serial{0};
  const std::string base = PathOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.part", static_cast<long>(::getpid()), serial++);
    std::string path = base + suffix;
    // O_EXCL: a name that exists, whatever it is, is never opened.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == EEXIST) continue;
    if (descriptor < 0) return nullptr;
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0) {
      ::close(descriptor);
      ::unlink(path.c_str());
      return nullptr;
    }
    auto* file = new (std::nothrow) OutputFile{descriptor, path, opened.st_dev, opened.st_ino, true};
    if (file == nullptr) {
      ::close(descriptor);
      ::unlink(path.c_str());
    }
    return file;
  }
  return nullptr;
}

bool CommitReplacementFile(OutputFile* file, const WideChar* target) {
  bool closed = ::close(file->descriptor) == 0;
  bool renamed = closed && StillOurs(*file) && ::rename(file->path.c_str(), PathOf(target).c_str()) == 0;
  if (!renamed && StillOurs(*file)) ::unlink(file->path.c_str());
  delete file;
  return renamed;
}

}  // namespace ql::platform
