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
  auto* file = new (std::nothrow) OutputFile{handle, name, {}, false, deleteAccess};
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
  if (ours && file->deleteAccess) deleted = DeleteThroughHandle(file->handle);
  bool closed = ::CloseHandle(file->handle) != 0;
  if (keep && !closed) ours = StillOurs(*file);
  if (ours && !deleted && (!keep || !closed)) ::DeleteFileW(file->name.c_str());
  delete file;
  return keep && closed;
}

bool IsReplaceableTarget(const WideChar* target) {
  DWORD attributes = ::GetFileAttributesW(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((attributes & notAFile) != 0) return false;
  // A name like NUL or COM1 has attributes too, but is no file on a disk.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE probe = ::CreateFileW(target, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
  ::CloseHandle(probe);
  return disk;
}

OutputFile* OpenReplacementFile(const WideChar* target) {
  static LONG serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = std::wstring(target) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(::InterlockedIncrement(&serial)) + L".part";
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* file = new (std::nothrow) OutputFile{handle, name, {}, true, true};
    if (file == nullptr || ::GetFileInformationByHandle(handle, &file->identity) == 0) {
      DeleteThroughHandle(handle);
      ::CloseHandle(handle);
      delete file;
      return nullptr;
    }
    return file;
  }
  return nullptr;
}

bool CommitReplacementFile(OutputFile* file, const WideChar* target) {
  bool closed = ::CloseHandle(file->handle) != 0;
  bool moved = closed && ::MoveFileExW(file->name.c_str(), target, MOVEFILE_REPLACE_EXISTING) != 0;
  if (!moved && StillOurs(*file)) ::DeleteFileW(file->name.c_str());
  delete file;
  return moved;
}

}  // namespace ql::platform
