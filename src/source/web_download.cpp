// Downloading through an extended source: the blocks read in order into a
// new file beside the target, which takes the target's place only once the
// whole resource is in it; the host hears of the progress before every
// receive and may stop there.
#include <memory>
#include <new>

#include "source/web_source.h"

namespace ql::source {
namespace {

constexpr std::uint32_t kBlockSize = 65536;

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
  if (OpenEx(text, params, given) != 1) {
    const int openError = platform::GetThreadError();
    platform::CloseOutputFile(file, false);
    platform::SetThreadError(openError);
    return 0;
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockSize]);
  const bool lengthKnown = (capability & QL_CAP_LENGTH) != 0;
  progress = function;
  progressContext = context;
  progressTotal = lengthKnown ? static_cast<std::int64_t>(contentLength) : -1;
  progressDone = 0;
  int failure = buffer == nullptr ? QL_ERR_NULL_BUFFER : 0;
  while (failure == 0) {
    std::int64_t left = lengthKnown ? contentLength - progressDone : kBlockSize;
    if (left <= 0) break;
    std::uint32_t n = left < kBlockSize ? static_cast<std::uint32_t>(left) : kBlockSize;
    std::uint32_t count = 0;
    if (Read(buffer.get(), n, &count, 1) == 0) {
      failure = lastError != 0 ? static_cast<int>(lastError) : QL_ERR_BODY_ENDED;
      break;
    }
    if (count > 0 && !platform::WriteOutputFile(file, buffer.get(), count)) failure = QL_ERR_FILE_WRITE;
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
