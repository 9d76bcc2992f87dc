// Downloading: open, then stream the resource in blocks of at most 64 KiB
// through one reused buffer into the file; the file survives only a download
// that completed.
#include <cstdio>
#include <memory>
#include <new>

#include "http/status_table.h"
#include "source/http_source.h"

namespace ql::source {
namespace {

constexpr std::uint32_t kBlockSize = 65536;
// Page-aligned, so the kernel's copy into it runs at full speed.
constexpr std::size_t kBlockAlignment = 4096;

struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t(kBlockAlignment)); }
};
using BlockBuffer = std::unique_ptr<char[], AlignedDelete>;

bool Write(std::FILE* file, const char* data, std::uint32_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace

int HttpSource::DownloadFile(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                             QL_HostFunction cancel) {
  std::FILE* file = fileName != nullptr ? platform::OpenFileForWrite(fileName) : nullptr;
  if (file == nullptr) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  if (Open(text, params) != 1) {
    std::fclose(file);
    platform::DeleteFileWide(fileName);
    return 0;
  }

  BlockBuffer buffer(new (std::align_val_t(kBlockAlignment), std::nothrow) char[kBlockSize]);
  int result = 1;
  if ((capability & QL_CAP_LENGTH) == 0) {
    result = DownloadUnknownLength(file, buffer.get(), cancel);
  } else {
    std::int64_t done = 0;
    while (contentLength - done > 0) {
      if (cancel != nullptr && cancel() != 0) {
        platform::SetThreadError(QL_ERR_CANCELLED);
        result = 0;
        break;
      }
      std::int64_t left = contentLength - done;
      std::uint32_t n = left < kBlockSize ? static_cast<std::uint32_t>(left) : kBlockSize;
      std::uint32_t count = 0;
      if (Read(buffer.get(), n, &count, 1) == 0) {
        platform::SetThreadError(lastError);
        result = 0;
        break;
      }
      done += count;
      if (!Write(file, buffer.get(), count)) {
        platform::SetThreadError(QL_ERR_FILE_WRITE);
        result = 0;
        break;
      }
    }
  }

  buffer.reset();
  if (std::fclose(file) != 0 && result == 1) {
    platform::SetThreadError(QL_ERR_FILE_WRITE);
    result = 0;
  }
  if (result == 0) {
    platform::DeleteFileWide(fileName);
  } else {
    // A block asked for again after a cut may have left its socket error.
    platform::SetThreadError(0);
  }
  return result;
}

// Without a length the resource ends where the server closes the connection:
// one GET without a range, received block by block until then.
int HttpSource::DownloadUnknownLength(std::FILE* file, char* buffer, QL_HostFunction cancel) {
  if (buffer == nullptr) {
    platform::SetThreadError(QL_ERR_NULL_BUFFER);
    return 0;
  }
  StartRequest();
  request->SetMethod("GET", path.c_str());
  if (SendComposed() == 0 || ReceiveHead() == 0) {
    platform::SetThreadError(lastError != 0 ? lastError.load() : platform::SocketError());
    return 0;
  }
  int status = response->status;
  if (status != 200 && status != 206) {
    platform::SetThreadError(http::StatusToError(status));
    return 0;
  }
  position = 0;
  for (;;) {
    if (cancel != nullptr && cancel() != 0) {
      platform::SetThreadError(QL_ERR_CANCELLED);
      return 0;
    }
    std::uint32_t count = 0;
    lastError = 0;
    int got = ReceiveBody(buffer, kBlockSize, &count);
    if (!Write(file, buffer, count)) {
      platform::SetThreadError(QL_ERR_FILE_WRITE);
      return 0;
    }
    if (lastError != 0) {
      platform::SetThreadError(lastError);
      return 0;
    }
    if (got == 0 || count < kBlockSize) break;
  }
  Close();
  return 1;
}

}  // namespace ql::source
