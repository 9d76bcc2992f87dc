// Temporary directories and the files tests put in them.
#pragma once

#include <cstdint>
#include <string>

namespace ql::test {

// A new, empty directory under the system's temporary directory, removed
// with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quillon");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }  // empty when it could not be made
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The lines of the file at path that hold text, each with its line feed (a
// server's log, looked through for the requests a test made).
std::string LinesHolding(const std::string& path, const std::string& text);
// A file of `length` bytes whose byte at offset i is PatternByte(i), written
// in pieces so memory stays flat for files of any size.
bool WritePatternFile(const std::string& path, std::int64_t length);
// A file of `length` zero bytes that takes no disk space where the file
// system allows holes.
bool WriteSparseFile(const std::string& path, std::int64_t length);

}  // namespace ql::test
