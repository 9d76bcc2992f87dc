// Downloading through an extended source: the resource read to its end into
// a new file beside the target, which takes the target's place only once
// the whole resource is in it; the host hears of the progress before every
// receive and while the connection waits, and may stop it there. One budget
// of retries covers the whole download, the open included.
//
// With QL_DOWNLOAD_RESUME the new file is "<target>.part", and a side file
// beside it tells which version and length it holds, written before its
// first byte: a download cut at any moment (the host's process killed
// included) leaves a partial that the next one continues with a ranged GET.
#include <memory>
#include <new>
#include <string>

#include "http/decimal.h"
#include "source/download_loop.h"
#include "source/extended_source.h"

namespace ql::source {
namespace {

// Large enough that each receive goes straight into it, small enough that
// a download's memory stays flat.
constexpr std::uint32_t kBlockSize = 262144;

constexpr char kSideHeader[] = "quillon partial 1\n";

// The side file of a partial: its version's validator and the resource's
// total, one per line, after a line that names the form.
std::string DescribePartial(const std::string& validator, std::int64_t total) {
  return std::string(kSideHeader) + "validator " + validator + "\ntotal " + std::to_string(total) + "\n";
}

bool ReadPartial(const std::string& text, std::string* validator, std::int64_t* total) {
  const std::string header = kSideHeader;
  if (text.compare(0, header.size(), header) != 0) return false;
  std::size_t line = header.size();
  std::size_t end = text.find('\n', line);
  if (end == std::string::npos || text.compare(line, 10, "validator ") != 0) return false;
  *validator = text.substr(line + 10, end - line - 10);
  line = end + 1;
  end = text.find('\n', line);
  if (end == std::string::npos || text.compare(line, 6, "total ") != 0) return false;
  const std::string number = text.substr(line + 6, end - line - 6);
  if (!http::IsDecimalNumber(number)) return false;
  *total = std::stoll(number);
  // A validator with a line break or control bytes could not have come
  // from one header line.
  for (char c : *validator)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return !validator->empty();
}

// How the download writes: to a replacement, a partial that survives a
// failure, or the target itself.
enum class Mode { kReplace, kPartial, kInPlace };

}  // namespace

int ExtendedSource::DownloadEx(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                               const ExtendedOptions& given, QL_ProgressFunction function, void* context) {
  if (fileName == nullptr) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  // A file we may not write is refused before anything is sent, as an open
  // for writing would refuse it.
  const platform::TargetKind kind = platform::CheckTarget(fileName);
  if (kind == platform::TargetKind::kReadOnly) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  Mode mode = given.Has(QL_OPEN_WRITE_IN_PLACE) || kind != platform::TargetKind::kReplaceable ? Mode::kInPlace
              : given.Has(QL_DOWNLOAD_RESUME)                                                 ? Mode::kPartial
                                                                                              : Mode::kReplace;
  platform::OutputFile* file = nullptr;
  std::int64_t partialSize = 0;
  resumeFrom = -1;
  resumed = false;
  if (mode == Mode::kPartial) {
    file = platform::OpenPartialFile(fileName, &partialSize);
    // A name too long for its ".part" cannot be resumed: a plain download.
    if (file == nullptr) mode = Mode::kReplace;
  }
  if (mode == Mode::kReplace) file = platform::OpenReplacementFile(fileName);
  if (mode == Mode::kInPlace) file = platform::OpenInPlaceFile(fileName);
  if (file == nullptr) {
    platform::SetThreadError(QL_ERR_FILE_OPEN);
    return 0;
  }
  // A partial is continued only when its side file tells its version and
  // the partial is no longer than that version.
  bool partialKept = false;
  if (mode == Mode::kPartial) {
    std::string side;
    std::int64_t total = -1;
    if (partialSize > 0 && platform::ReadSideFile(file, &side) && ReadPartial(side, &resumeValidator, &total) &&
        partialSize <= total) {
      resumeFrom = partialSize;
      resumeTotal = total;
      partialKept = true;
    }
  }

  // The host hears of the open's receives too (nothing done, total unknown,
  // or the partial's length), so a server dribbling its first head can be
  // stopped as well.
  progress = function;
  progressContext = context;
  const bool continuing = resumeFrom > 0;
  progressDone = continuing ? resumeFrom : 0;
  progressReported = progressDone;
  // Every wait of the connection asks the host too: a connect, a name
  // look-up, a TLS handshake, a receive.
  const bool polled = function != nullptr || callback != nullptr;
  if (polled) connection.SetPollHook(this);
  RetryBudget retries(given.Has(QL_OPEN_NO_RETRIES) ? 0 : given.retries);
  abortsBefore = aborts;
  int failure = 0;
  if (OpenWithBudget(text, params, given, retries) != 1) failure = platform::GetThreadError();
  // A partial that was not continued: the new version's count starts at 0
  // (the opening bytes of a plain download count once received, though the
  // blocks written lag behind them).
  if (failure == 0 && !resumed && continuing) progressDone = progressReported = 0;
  resumeFrom = -1;

  // Nothing of the file changes before the first byte of an answer that
  // opened: an old target written in place stays whole through a refusal.
  // What a failed read delivered is written too, for a partial that the
  // next call continues.
  struct Blocks : BlockReader {
    ExtendedSource& source;
    RetryBudget& retries;
    platform::OutputFile* file;
    Mode mode;
    bool& partialKept;
    Blocks(ExtendedSource& s, RetryBudget& r, platform::OutputFile* f, Mode m, bool& kept)
        : source(s), retries(r), file(f), mode(m), partialKept(kept) {}
    int ReadNextBlock(char* block, std::uint32_t size, std::uint32_t* count) override {
      source.lastError = 0;
      const int read = (source.capability & QL_CAP_LENGTH) != 0 ? source.ReadBlock(block, size, count, 1, retries)
                                                                : source.ReadInOrder(block, size, count, retries);
      if (read == 1) return 0;
      return source.lastError != 0 ? static_cast<int>(source.lastError) : QL_ERR_BODY_ENDED;
    }
    bool BeforeFirstWrite() override {
      if (source.resumed) return true;
      if (!platform::ResizeOutputFile(file, 0)) return false;
      if (mode != Mode::kPartial) return true;
      // Told before the first byte: a partial that a kill cuts is of a known
      // version. Without a validator it can never be continued.
      const bool resumable = !source.validator.empty() && (source.capability & QL_CAP_LENGTH) != 0;
      partialKept = resumable && platform::WriteSideFile(file, DescribePartial(source.validator, source.contentLength));
      if (!partialKept) platform::RemoveSideFile(file);
      return true;
    }
    bool KeepsCutBlocks() const override { return true; }
  } reader(*this, retries, file, mode, partialKept);

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockSize]);
  if (failure == 0) {
    const std::int64_t total = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
    failure = RunDownloadLoop(reader, file, buffer.get(), kBlockSize, total, progressDone);
  }
  progress = nullptr;
  connection.SetPollHook(nullptr);
  Close();

  if (failure != 0) {
    // A partial of a known version stays for the next call to continue.
    if (mode == Mode::kPartial && !partialKept) platform::RemoveSideFile(file);
    platform::CloseOutputFile(file, mode == Mode::kPartial && partialKept);
    platform::SetThreadError(failure);
    return 0;
  }
  // The download is complete whatever the host answers to its last report.
  if (function != nullptr) function(progressDone, progressDone, context);
  if (mode == Mode::kPartial) platform::RemoveSideFile(file);
  bool stored = mode == Mode::kInPlace ? platform::CloseOutputFile(file, true) : platform::CommitReplacementFile(file);
  if (!stored) {
    platform::SetThreadError(mode == Mode::kInPlace ? QL_ERR_FILE_WRITE : QL_ERR_FILE_OPEN);
    return 0;
  }
  platform::SetThreadError(0);
  return 1;
}

}  // namespace ql::source
