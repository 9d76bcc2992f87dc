// The download's output file on Windows: one handle opened with delete
// access, so a failed download deletes exactly the file it opened, and only
// after the name has been checked to still lead to that file.
#include <windows.h>

#include <new>
#include <string>

#include "platform/platform.h"

namespace ql::platform {

struct OutputFile {
  HANDLE handle;
  std::wstring name;
  BY_HANDLE_FILE_INFORMATION identity;
  bool regular;
  bool deleteAccess;
  // Discarding may delete the file: this open created it (or it is a file
  // of the library's own making).
  bool created = true;
  // For a replacement or a partial: the file it is to replace.
  std::wstring target;
};

namespace {

HANDLE Create(const WideChar* name, DWORD access) {
  return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The name, taken as it stands (a reparse point is not followed), names the
// same file on the same volume as the open handle.
bool StillOurs(const OutputFile& file) {
  if (!file.regular) return false;
  HANDLE now =
      ::CreateFileW(file.name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (now == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool same = ::GetFileInformationByHandle(now, &info) != 0 &&
              (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
              info.dwVolumeSerialNumber == file.identity.dwVolumeSerialNumber &&
              info.nFileIndexHigh == file.identity.nFileIndexHigh && info.nFileIndexLow == file.identity.nFileIndexLow;
  ::CloseHandle(now);
  return same;
}

bool DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

OutputFile* OpenOutputFile(const WideChar* name) {
  bool deleteAccess = true;
  HANDLE handle = Create(name, GENERIC_WRITE | DELETE);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Allowed to write but not to delete: the download still runs.
    deleteAccess = false;
    handle = Create(name, GENERIC_WRITE);
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* file = new (std::nothrow) OutputFile{handle, name, {}, false, deleteAccess, true, {}};
  if (file == nullptr) {
    ::CloseHandle(handle);
    return nullptr;
  }
  file->regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                  ::GetFileInformationByHandle(handle, &file->identity) != 0 &&
                  (file->identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return file;
}

bool WriteOutputFile(OutputFile* file, const char* data, std::uint32_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file->handle, data, size, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool CloseOutputFile(OutputFile* file, bool keep) {
  bool deleted = false;
  bool ours = !keep && StillOurs(*file);
  if (!file->created) ours = false;
  if (ours && file->deleteAccess) deleted = DeleteThroughHandle(file->handle);
  bool closed = ::CloseHandle(file->handle) != 0;
  if (keep && !closed) ours = file->created && StillOurs(*file);
  if (ours && !deleted && (!keep || !closed)) ::DeleteFileW(file->name.c_str());
  delete file;
  return keep && closed;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file a name leads to: a symbolic link (a reparse point) is followed
// to its final path, so that the file it names is replaced and the link
// stays. The name itself otherwise, or when the link leads nowhere.
// The name made absolute, as ReplaceFileW needs a folder to work in.
std::wstring FullName(const WideChar* name) {
  std::wstring full(32768, L'\0');
  DWORD n = ::GetFullPathNameW(name, static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) return name;
  full.resize(n);
  return full;
}

std::wstring FollowLinks(const WideChar* name) {
  DWORD attributes = ::GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return FullName(name);
  HANDLE handle = ::CreateFileW(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FullName(name);
  std::wstring final(32768, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  ::CloseHandle(handle);
  if (n == 0 || n >= final.size()) return FullName(name);
  final.resize(n);
  return final;
}

std::wstring FolderOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L"";
  return path.substr(0, slash + 1);
}

// Hex digits of a number, without user32's wsprintf.
std::wstring Hex(DWORD value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[value & 15]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

OutputFile* Adopt(HANDLE handle, const std::wstring& name, const std::wstring& target) {
  auto* file = new (std::nothrow) OutputFile{handle, name, {}, true, true, true, {}};
  if (file == nullptr || ::GetFileInformationByHandle(handle, &file->identity) == 0) {
    ::CloseHandle(handle);
    delete file;
    return nullptr;
  }
  file->target = target;
  return file;
}

}  // namespace

TargetKind CheckTarget(const WideChar* target) {
  const std::wstring final = FollowLinks(target);
  DWORD attributes = ::GetFileAttributesW(final.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TargetKind::kReplaceable
                                                                          : TargetKind::kNotAFile;
  }
  const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((attributes & notAFile) != 0) return TargetKind::kNotAFile;
  // A name like NUL or COM1 has attributes too, but is no file on a disk.
  HANDLE probe = ::CreateFileW(final.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return TargetKind::kNotAFile;
  bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
  ::CloseHandle(probe);
  if (!disk) return TargetKind::kNotAFile;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? TargetKind::kReadOnly : TargetKind::kReplaceable;
}

OutputFile* OpenInPlaceFile(const WideChar* name) {
  bool created = true;
  HANDLE handle =
      ::CreateFileW(name, GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool deleteAccess = true;
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
    // Never emptied here: only a download whose first byte has come does that.
    created = false;
    deleteAccess = false;
    handle = ::CreateFileW(name, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* file = new (std::nothrow) OutputFile{handle, name, {}, false, deleteAccess, true, {}};
  if (file == nullptr) {
    if (created) DeleteThroughHandle(handle);
    ::CloseHandle(handle);
    return nullptr;
  }
  file->created = created;
  file->regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                  ::GetFileInformationByHandle(handle, &file->identity) != 0 &&
                  (file->identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return file;
}

OutputFile* OpenReplacementFile(const WideChar* target) {
  static LONG serial = 0;
  const std::wstring final = FollowLinks(target);
  const std::wstring folder = FolderOf(final);
  const DWORD salt = ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short, so that any name the folder takes as a target leaves room.
    std::wstring name = L".ql" + Hex(salt) + Hex(static_cast<DWORD>(::InterlockedIncrement(&serial))) + L".tmp";
    std::wstring path = folder + name;
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    OutputFile* file = Adopt(handle, path, final);
    if (file == nullptr) ::DeleteFileW(path.c_str());
    return file;
  }
  return nullptr;
}

OutputFile* OpenPartialFile(const WideChar* target, std::int64_t* size) {
  const std::wstring final = FollowLinks(target);
  const std::wstring path = final + L".part";
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER end = {};
  LARGE_INTEGER zero = {};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::SetFilePointerEx(handle, zero, &end, FILE_END)) {
    ::CloseHandle(handle);
    return nullptr;
  }
  *size = end.QuadPart;
  return Adopt(handle, path, final);
}

bool ResizeOutputFile(OutputFile* file, std::int64_t size) {
  if (!file->regular) return true;
  LARGE_INTEGER at;
  at.QuadPart = size;
  return ::SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file->handle);
}

bool WriteSideFile(OutputFile* file, const std::string& text) {
  const std::wstring path = file->name + L".meta";
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = text.empty() || (::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                             written == text.size());
  return ::CloseHandle(handle) != 0 && ok;
}

bool ReadSideFile(OutputFile* file, std::string* text) {
  const std::wstring path = file->name + L".meta";
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char buffer[1024];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ::ReadFile(handle, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0 && text->size() < 65536)
    text->append(buffer, n);
  ::CloseHandle(handle);
  return ok;
}

void RemoveSideFile(OutputFile* file) { ::DeleteFileW((file->name + L".meta").c_str()); }

bool CommitReplacementFile(OutputFile* file) {
  // On the disk before it takes the old file's place, so that a power loss
  // after the move cannot leave an empty file where the old one was.
  bool flushed = ::FlushFileBuffers(file->handle) != 0;
  bool closed = ::CloseHandle(file->handle) != 0;
  bool moved = false;
  if (flushed && closed) {
    // ReplaceFileW keeps the replaced file's attributes and security; a
    // target that does not exist (yet, or any more) is simply moved to.
    const DWORD exists = ::GetFileAttributesW(file->target.c_str());
    // The attributes a host sets by hand (hidden, system, ...) are given to
    // the new file first, where a ReplaceFileW of the system at hand would
    // not carry them.
    const DWORD kept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (exists != INVALID_FILE_ATTRIBUTES && (exists & kept) != 0)
      ::SetFileAttributesW(file->name.c_str(), exists & kept);
    moved = exists != INVALID_FILE_ATTRIBUTES && ::ReplaceFileW(file->target.c_str(), file->name.c_str(), nullptr,
                                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!moved && (exists == INVALID_FILE_ATTRIBUTES || ::GetLastError() == ERROR_FILE_NOT_FOUND))
      moved = ::MoveFileExW(file->name.c_str(), file->target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!moved && StillOurs(*file)) ::DeleteFileW(file->name.c_str());
  delete file;
  return moved;
}

}  // namespace ql::platform
