/*
 * Gives tests a scratch directory that lasts as long as its object, and helpers to fill files and
 * read them back. The constructor leaves path_ empty when it fails, and the destructor then
 * removes nothing. Failures come back as false or an empty string, not as filesystem exceptions.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "support/resource.h"

namespace ql::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) return;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (prefix + "-" + std::to_string(random() % 1000000000));
    // create_directory returns false without an error when the name is already taken, so a
    // directory made by another run is never adopted, or later deleted; another number is tried
    // instead.
    if (fs::create_directory(candidate, error) && !error) {
      path_ = candidate.generic_string();
      return;
    }
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(fs::u8path(path_), error);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush pushes out buffered bytes so a late write error shows here; a failed open also gives
  // false.
  return static_cast<bool>(out.flush());
}

// A file that cannot be opened reads as empty, the same as one with no bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LinesHolding(const std::string& path, const std::string& text) {
  const std::string log = ReadFile(path);
  std::string lines;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    // The end is one past the newline, so lines keep theirs: "a\nb" splits into "a\n" and "b".
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    if (line.find(text) != std::string::npos) lines += line;
    start = end;
  }
  return lines;
}

bool WritePatternFile(const std::string& path, std::int64_t length) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  std::vector<char> piece(1 << 20);
  Resource pattern = Resource::Pattern(length);
  for (std::int64_t offset = 0; offset < length && out;) {
    // One MiB at a time bounds memory: a length of 1048581 takes pieces of 1048576 and 5 bytes.
    std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(piece.size())));
    pattern.Read(offset, piece.data(), n);
    out.write(piece.data(), static_cast<std::streamsize>(n));
    offset += static_cast<std::int64_t>(n);
  }
  return static_cast<bool>(out.flush());
}

bool WriteSparseFile(const std::string& path, std::int64_t length) {
  // resize_file needs an existing file, and truncating first drops old content, so the whole
  // length reads as zeros.
  if (!WriteFile(path, std::string())) return false;
  std::error_code error;
  fs::resize_file(fs::u8path(path), static_cast<std::uintmax_t>(length), error);
  return !error;
}

}  // namespace ql::test
