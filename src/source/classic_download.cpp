// Downloading: open, then stream the resource in blocks of at most 64 KiB
// through one reused buffer into the file; the file survives only a download
// that completed, and a failed one deletes only the file it made.
#include <memory>
#include <new>

#include "http/status_table.h"
#include "source/classic_source.h"
#include "source/download_loop.h"

namespace ql::source {
namespace {

constexpr std::uint32_t kBlockSize = 65536;
// Page-aligned, so the kernel's copy into it runs at full speed.
constexpr std::size_t kBlockAlignment = 4096;

struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t(kBlockAlignment)); }
};
using BlockBuffer = std::unique_ptr<char[], AlignedDelete>;

}  // namespace

int ClassicSource::DownloadFile(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                                QL_HostFunction cancel) {
  platform::OutputFile* file = fileName != nullptr ? platform::OpenOutputFile(fileName) : nullptr;
  if (file == nullptr) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  if (Open(text, params) != 1) {
    const int openError = platform::GetThreadError();
    platform::CloseOutputFile(file, false);
    platform::SetThreadError(openError);
    return 0;
  }

  BlockBuffer buffer(new (std::align_val_t(kBlockAlignment), std::nothrow) char[kBlockSize]);
  // From here on a block that stalls polls cancel again once per receive
  // timeout (StopRequested); a healthy one is polled only at its start.
  downloadCancel = cancel;
  int result = 1;
  if ((capability & QL_CAP_LENGTH) == 0) {
    result = DownloadUnknownLength(file, buffer.get(), cancel);
  } else {
    // Blocks read to the end, each asked for as the rest of the resource.
    struct ToTheEnd : BlockReader {
      ClassicSource& source;
      QL_HostFunction cancel;
      ToTheEnd(ClassicSource& s, QL_HostFunction c) : source(s), cancel(c) {}
      int BeforeBlock() override { return source.PollCancel(cancel); }
      int ReadNextBlock(char* block, std::uint32_t size, std::uint32_t* count) override {
        return source.Read(block, size, count, 1) == 1 ? 0 : static_cast<int>(source.lastError);
      }
    } reader(*this, cancel);
    std::int64_t done = 0;
    const int failure = RunDownloadLoop(reader, file, buffer.get(), kBlockSize, contentLength, done);
    if (failure != 0) {
      platform::SetThreadError(failure);
      result = 0;
    }
  }
  downloadCancel = nullptr;

  buffer.reset();
  const int failure = platform::GetThreadError();
  if (!platform::CloseOutputFile(file, result == 1) && result == 1) {
    platform::SetThreadError(QL_ERR_FILE_WRITE);
    return 0;
  }
  // A block asked for again after a cut may have left its socket error.
  platform::SetThreadError(result == 1 ? 0 : failure);
  return result;
}

// Asked before each block; the clock of StopRequested's further polls starts
// here.
int ClassicSource::PollCancel(QL_HostFunction cancel) {
  lastCancelPoll = platform::TickCount();
  return cancel != nullptr && cancel() != 0 ? QL_ERR_CANCELLED : 0;
}

// Without a length the resource ends where the server closes the connection:
// one GET without a range, received block by block until then.
int ClassicSource::DownloadUnknownLength(platform::OutputFile* file, char* buffer, QL_HostFunction cancel) {
  if (buffer == nullptr) {
    platform::SetThreadError(QL_ERR_NULL_BUFFER);
    return 0;
  }
  StartRequest();
  request->SetMethod("GET", path.c_str());
  lastCancelPoll = platform::TickCount();
  if (SendComposed() == 0) {
    platform::SetThreadError(lastError);
    return 0;
  }
  if (ReceiveHead(true) == 0) return 0;
  int status = response->status;
  if (status != 200 && status != 206) {
    NoteRefusedStatus(http::StatusToError(status), response.get());
    platform::SetThreadError(http::StatusToError(status));
    return 0;
  }
  if (status == 206 && !ProbeCoversByteZero()) {
    platform::SetThreadError(QL_ERR_CANNOT_SEEK);
    return 0;
  }
  position = 0;
  // The body to the server's close: what a cut block delivered is written
  // before its cause ends the download.
  struct ToTheClose : BlockReader {
    ClassicSource& source;
    QL_HostFunction cancel;
    ToTheClose(ClassicSource& s, QL_HostFunction c) : source(s), cancel(c) {}
    int BeforeBlock() override { return source.PollCancel(cancel); }
    int ReadNextBlock(char* block, std::uint32_t size, std::uint32_t* count) override {
      source.lastError = 0;
      source.ReceiveBody(block, size, count);
      return source.lastError;
    }
    bool KeepsCutBlocks() const override { return true; }
  } reader(*this, cancel);
  std::int64_t done = 0;
  if (int failure = RunDownloadLoop(reader, file, buffer, kBlockSize, -1, done)) {
    platform::SetThreadError(failure);
    return 0;
  }
  // The server has closed its side to end the body: the socket is released
  // now, before the file is kept, and the source no longer counts as
  // positioned on a connection that has nothing more to give.
  Close();
  return 1;
}

}  // namespace ql::source
