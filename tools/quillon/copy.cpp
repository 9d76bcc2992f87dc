#include "copy.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "console.h"

namespace quillon_cli {

ExitStatus CopyToStandardOutput(const Source& source, const CopyPlan& plan) {
  console::MakeBinary(stdout);
  // The library checks the offset against the length and refuses what it
  // cannot read; the tool lets those answers speak for themselves. Without a
  // length the reads go on until one delivers nothing.
  bool lengthKnown = (source.Capability() & QL_CAP_LENGTH) != 0;
  std::int64_t end = lengthKnown ? source.Length() : std::numeric_limits<std::int64_t>::max();
  if (plan.length >= 0 && plan.length < end - plan.start) end = plan.start + plan.length;
  std::vector<char> buffer(plan.block);

  std::int64_t position = plan.start;
  std::int64_t written = 0;
  do {
    if (plan.stopOnInterrupt && console::Interrupted()) {
      if (plan.progress) plan.progress->Abandon();
      return Complain("interrupted", kExitInterrupted);
    }
    if (plan.limit) plan.limit->Wait(written);
    auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(end - position, 0, plan.block));
    std::uint32_t count = 0;
    // Without a length the source can only go on in order, and the position
    // it has reached is not one it can be set to: after the first read the
    // reads simply continue.
    std::int32_t toEnd = plan.toEnd ? 1 : 0;
    std::int32_t ok = lengthKnown || position == plan.start
                          ? QL_ReadURLEx(source.handle(), position, buffer.data(), n, &count, toEnd)
                          : QL_ReadURL(source.handle(), buffer.data(), n, &count, toEnd);
    if (ok != 1) {
      std::int32_t code = source.LastError();
      if (plan.progress) plan.progress->Abandon();
      if (code == QL_ERR_CANCELLED) return Complain("interrupted", kExitInterrupted);
      return source.FailRead("cannot read " + Quoted(source.Url()) + " at offset " + std::to_string(position), code);
    }
    if (count == 0) break;
    if (std::fwrite(buffer.data(), 1, count, stdout) != count || std::fflush(stdout) != 0) {
      if (plan.progress) plan.progress->Abandon();
      return Complain("cannot write to standard output", kExitFile);
    }
    position += count;
    written += count;
    if (plan.progress) plan.progress->Show(written);
  } while (position < end);

  if (plan.progress) plan.progress->Finish(written);
  return kExitOk;
}

}  // namespace quillon_cli
