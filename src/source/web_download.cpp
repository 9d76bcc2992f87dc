// Downloading through an extended source: the resource read to its end into
// a new file beside the target, which takes the target's place only once
// the whole resource is in it; the host hears of the progress before every
// receive and may stop there. One budget of retries covers the whole
// download, the open included.
#include <memory>
#include <new>

#include "source/web_source.h"

namespace ql::source {
namespace {

// Large enough that each receive goes straight into it, small enough that
// a download's memory stays flat.
constexpr std::uint32_t kBlockSize = 262144;

}  // namespace

int WebSource::DownloadEx(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                          const WebOptions& given, QL_ProgressFunction function, void* context) {
  const bool replacing =
      fileName != nullptr && !given.Has(QL_OPEN_WRITE_IN_PLACE) && platform::IsReplaceableTarget(fileName);
  platform::OutputFile* file = nullptr;
  if (fileName != nullptr)
    file = replacing ? platform::OpenReplacementFile(fileName) : platform::OpenOutputFile(fileName);
  if (file == nullptr) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  // The host hears of the open's receives too (nothing done, total unknown),
  // so a server dribbling its first head can be stopped as well.
  progress = function;
  progressContext = context;
  progressDone = 0;
  progressReported = 0;
  RetryBudget retries(given.Has(QL_OPEN_NO_RETRIES) ? 0 : given.retries);
  abortsBefore = aborts;
  if (OpenWithBudget(text, params, given, retries) != 1) {
    const int openError = platform::GetThreadError();
    progress = nullptr;
    platform::CloseOutputFile(file, false);
    platform::SetThreadError(openError);
    return 0;
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockSize]);
  const bool lengthKnown = (capability & QL_CAP_LENGTH) != 0;
  int failure = buffer == nullptr ? QL_ERR_NULL_BUFFER : 0;
  while (failure == 0) {
    std::int64_t left = lengthKnown ? contentLength - progressDone : kBlockSize;
    if (left <= 0) break;
    std::uint32_t n = left < kBlockSize ? static_cast<std::uint32_t>(left) : kBlockSize;
    std::uint32_t count = 0;
    lastError = 0;
    int read =
        lengthKnown ? ReadBlock(buffer.get(), n, &count, 1, retries) : ReadInOrder(buffer.get(), n, &count, retries);
    if (count > 0 && !platform::WriteOutputFile(file, buffer.get(), count)) failure = QL_ERR_FILE_WRITE;
    if (read == 0 && failure == 0) failure = lastError != 0 ? static_cast<int>(lastError) : QL_ERR_BODY_ENDED;
    progressDone += count;
    // Only the end of a body without a length delivers less than asked.
    if (count < n) break;
  }
  progress = nullptr;
  Close();

  if (failure != 0) {
    platform::CloseOutputFile(file, false);
    platform::SetThreadError(failure);
    return 0;
  }
  // The download is complete whatever the host answers to its last report.
  if (function != nullptr) function(progressDone, progressDone, context);
  bool stored = replacing ? platform::CommitReplacementFile(file, fileName) : platform::CloseOutputFile(file, true);
  if (!stored) {
    platform::SetThreadError(replacing ? QL_ERR_FILE_OPEN : QL_ERR_FILE_WRITE);
    return 0;
  }
  platform::SetThreadError(0);
  return 1;
}

}  // namespace ql::source
