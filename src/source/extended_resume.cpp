// The open of a download that continues a partial file: one GET for the
// rest, from the partial's end, with the partial's validator as If-Range.
// A 206 that starts there and gives the partial's total continues it; any
// other answer is the resource from byte 0, perhaps a newer version, and the
// download starts over with it.
#include "http/content_range.h"
#include "source/extended_source.h"

namespace ql::source {

void ExtendedSource::AskForRest(Ask& ask) {
  ask.first = resumeFrom;
  ask.end = -1;
  ask.validate = true;
  validator = resumeValidator;
}

int ExtendedSource::TakeResumingAnswer(std::int64_t askedEnd) {
  const std::int64_t from = resumeFrom;
  resumeFrom = -1;
  const int status = response->status;
  if (status != 206 && status != 416) return TakeOpeningAnswer(askedEnd);

  http::ContentRange range;
  const std::string value = response->GetHeader("Content-Range");
  const bool parsed = !value.empty() && http::ParseContentRange(value, range);
  RecordResourceFacts();
  // The answer must show the partial's version by the validator kept with it.
  const bool sameVersion =
      http::IsStrongTag(resumeValidator) ? opened.tag == resumeValidator : opened.lastModified == resumeValidator;
  if (status == 416) {
    // Asked from the very end: the partial already holds the whole resource.
    std::int64_t total = -1;
    if (http::ParseUnsatisfiedRange(value, total) && sameVersion && total == from && from == resumeTotal) {
      ReleaseBody();
      capability = QL_CAP_LENGTH | QL_CAP_SEEK;
      contentLength = from;
      targetPosition = from;
      resumed = true;
      platform::SetThreadError(0);
      return 1;
    }
    return StartOver(askedEnd);
  }
  if (!parsed || !sameVersion || range.first != from || range.total != resumeTotal || range.last != range.total - 1)
    return StartOver(askedEnd);

  capability = QL_CAP_LENGTH | QL_CAP_SEEK;
  contentLength = range.total;
  position = from;
  streamAt = from;
  positioned = true;
  streamEnd = range.total;
  targetPosition = from;
  lastReadEnd = from;
  keptSize = 0;
  resumed = true;
  lastError = 0;
  platform::SetThreadError(0);
  return 1;
}

int ExtendedSource::StartOver(std::int64_t askedEnd) {
  ReleaseBody();
  validator.clear();
  opened = http::ResourceVersion();
  RetryBudget retries(options.Has(QL_OPEN_NO_RETRIES) ? 0 : options.retries);
  Ask ask;
  ask.first = 0;
  ask.end = askedEnd + 1;
  if (ExchangeWithRetries(ask, retries) == 0) return FailOpen(lastError);
  return TakeOpeningAnswer(askedEnd);
}

bool ExtendedSource::PollStop() { return StopRequested(); }

}  // namespace ql::source
