// The download's output file on POSIX: plain descriptors, so that a block
// goes to the kernel in one write and nothing waits in a stdio buffer, and
// the file's identity (device and inode) is kept for a safe delete.
#include <fcntl.h>
#include <limits.h>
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
  // Discarding may delete the file: this open created it (or it is a file
  // of the library's own making).
  bool created = true;
  // For a replacement or a partial: the file it is to replace.
  std::string target;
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
  auto* file =
      new (std::nothrow) OutputFile{descriptor, path, opened.st_dev, opened.st_ino, S_ISREG(opened.st_mode), true, {}};
  if (file == nullptr) ::close(descriptor);
  return file;
}

OutputFile* OpenInPlaceFile(const WideChar* name) {
  std::string path = PathOf(name);
  bool created = true;
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0 && errno == EEXIST) {
    created = false;
    descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (descriptor < 0) return nullptr;
  struct stat opened;
  int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(descriptor, &opened) != 0) {
    ::close(descriptor);
    if (created) ::unlink(path.c_str());
    return nullptr;
  }
  auto* file =
      new (std::nothrow) OutputFile{descriptor, path, opened.st_dev, opened.st_ino, S_ISREG(opened.st_mode), true, {}};
  if (file == nullptr) {
    ::close(descriptor);
    if (created) ::unlink(path.c_str());
    return nullptr;
  }
  file->created = created;
  return file;
}

bool WriteOutputFile(OutputFile* file, const char* data, std::uint32_t size) {
  return file->regular ? WriteAll(file->descriptor, data, size) : WriteWithoutSigpipe(file->descriptor, data, size);
}

bool CloseOutputFile(OutputFile* file, bool keep) {
  // Checked while the descriptor still holds the inode, so its number cannot
  // have gone to another file yet.
  if (!keep && file->created && StillOurs(*file)) ::unlink(file->path.c_str());
  bool closed = ::close(file->descriptor) == 0;
  if (keep && !closed && file->created && StillOurs(*file)) ::unlink(file->path.c_str());
  delete file;
  return keep && closed;
}

namespace {

// The file a name leads to: symbolic links followed one by one (also one
// that leads nowhere yet, whose file the download then creates), each
// relative one read against the folder of its link. The name itself when it
// is no link, or when the links go round in circles.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat now;
    if (::lstat(path.c_str(), &now) != 0 || !S_ISLNK(now.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    target[n] = 0;
    if (target[0] == '/') {
      path = target;
    } else {
      std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile* Adopt(int descriptor, const std::string& path, const std::string& target) {
  struct stat opened;
  OutputFile* file = nullptr;
  if (::fstat(descriptor, &opened) == 0)
    file = new (std::nothrow)
        OutputFile{descriptor, path, opened.st_dev, opened.st_ino, S_ISREG(opened.st_mode), true, {}};
  if (file == nullptr) {
    ::close(descriptor);
    ::unlink(path.c_str());
    return nullptr;
  }
  file->target = target;
  return file;
}

// Takes the mode of the file replaced, and its owner and group where this
// process may give them (EPERM otherwise, which leaves ours).
void TakePermissionsOf(int descriptor, const std::string& target) {
  struct stat replaced;
  if (::stat(target.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return;
  ::fchmod(descriptor, replaced.st_mode & 07777);
  struct stat mine;
  if (::fstat(descriptor, &mine) == 0 && (mine.st_uid != replaced.st_uid || mine.st_gid != replaced.st_gid)) {
    if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) == 0) {
      // A change of owner clears the set-id bits: given again.
      ::fchmod(descriptor, replaced.st_mode & 07777);
    }
  }
}

void FlushFolder(const std::string& path) {
  int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

}  // namespace

TargetKind CheckTarget(const WideChar* target) {
  std::string path = FollowLinks(PathOf(target));
  struct stat now;
  if (::stat(path.c_str(), &now) != 0) return errno == ENOENT ? TargetKind::kReplaceable : TargetKind::kNotAFile;
  if (!S_ISREG(now.st_mode)) return TargetKind::kNotAFile;
  // No write bit at all refuses even a process that may write anything.
  if ((now.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return TargetKind::kReadOnly;
  return TargetKind::kReplaceable;
}

OutputFile* OpenReplacementFile(const WideChar* target) {
  static std::atomic<unsigned> serial{0};
  const std::string final = FollowLinks(PathOf(target));
  const std::string folder = FolderOf(final);
  const unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short, so that any name the folder takes as a target leaves room.
    char name[40];
    std::snprintf(name, sizeof name, "/.ql%08x%x.tmp", salt, serial++);
    std::string path = folder + name;
    // O_EXCL: a name that exists, whatever it is, is never opened.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == EEXIST) continue;
    if (descriptor < 0) return nullptr;
    return Adopt(descriptor, path, final);
  }
  return nullptr;
}

OutputFile* OpenPartialFile(const WideChar* target, std::int64_t* size) {
  const std::string final = FollowLinks(PathOf(target));
  const std::string path = final + ".part";
  // O_NOFOLLOW: the partial is the library's own file, never a link.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat opened;
  off_t end = -1;
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || (end = ::lseek(descriptor, 0, SEEK_END)) < 0) {
    ::close(descriptor);
    return nullptr;
  }
  *size = static_cast<std::int64_t>(end);
  return Adopt(descriptor, path, final);
}

bool ResizeOutputFile(OutputFile* file, std::int64_t size) {
  if (!file->regular) return true;
  return ::ftruncate(file->descriptor, static_cast<off_t>(size)) == 0 &&
         ::lseek(file->descriptor, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}

bool WriteSideFile(OutputFile* file, const std::string& text) {
  const std::string path = file->path + ".meta";
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  bool ok = WriteAll(descriptor, text.data(), static_cast<std::uint32_t>(text.size()));
  return ::close(descriptor) == 0 && ok;
}

bool ReadSideFile(OutputFile* file, std::string* text) {
  const std::string path = file->path + ".meta";
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  text->clear();
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(descriptor, buffer, sizeof buffer)) > 0 && text->size() < 65536)
    text->append(buffer, static_cast<std::size_t>(n));
  ::close(descriptor);
  return n == 0;
}

void RemoveSideFile(OutputFile* file) { ::unlink((file->path + ".meta").c_str()); }

bool CommitReplacementFile(OutputFile* file) {
  TakePermissionsOf(file->descriptor, file->target);
  // On the disk before it takes the old file's place, so that a power loss
  // after the rename cannot leave an empty file where the old one was.
  bool flushed = ::fsync(file->descriptor) == 0;
  bool closed = ::close(file->descriptor) == 0;
  bool renamed = flushed && closed && StillOurs(*file) && ::rename(file->path.c_str(), file->target.c_str()) == 0;
  if (renamed) FlushFolder(file->target);
  if (!renamed && StillOurs(*file)) ::unlink(file->path.c_str());
  delete file;
  return renamed;
}

}  // namespace ql::platform
