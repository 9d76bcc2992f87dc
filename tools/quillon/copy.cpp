#include "copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

#include "console.h"
#include "deadline.h"

namespace quillon_cli {
namespace {

// A read faster than this asks for a block twice as big next; one slower
// than kSlowRead for one half as big, so a trickle shows within a fraction
// of a second and a fast server is read in large blocks.
constexpr auto kQuickRead = std::chrono::milliseconds(50);
constexpr auto kSlowRead = std::chrono::milliseconds(200);

}  // namespace

ExitStatus CopyToStandardOutput(const Source& source, const CopyPlan& plan) {
  if (!plan.write) console::MakeBinary(stdout);
  // The library checks the offset against the length and refuses what it
  // cannot read; the tool lets those answers speak for themselves. Without a
  // length the reads go on until one delivers nothing.
  bool lengthKnown = (source.Capability() & QL_CAP_LENGTH) != 0;
  std::int64_t end = lengthKnown ? source.Length() : std::numeric_limits<std::int64_t>::max();
  if (plan.length >= 0 && plan.length < end - plan.start) end = plan.start + plan.length;
  std::vector<char> buffer(plan.block);
  std::uint32_t block = plan.adaptive ? std::min(kFirstAdaptiveBlock, plan.block) : plan.block;

  std::int64_t position = plan.start;
  std::int64_t written = 0;
  if (plan.progress) plan.progress->Show(0);
  do {
    if (plan.stopOnInterrupt && console::Interrupted()) {
      if (plan.progress) plan.progress->Abandon();
      return Complain("interrupted", kExitInterrupted);
    }
    if (plan.limit) plan.limit->Wait(written);
    // Each receive waits at most what -m leaves.
    if (deadline::Set()) QL_SetTimeout(source.handle(), deadline::Cut(source.ReceiveTimeout(), 2500));
    auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(end - position, 0, block));
    std::uint32_t count = 0;
    // Without a length the source can only go on in order, and the position
    // it has reached is not one it can be set to: after the first read the
    // reads simply continue.
    std::int32_t toEnd = plan.toEnd ? 1 : 0;
    auto began = std::chrono::steady_clock::now();
    std::int32_t ok = lengthKnown || position == plan.start
                          ? QL_ReadURLEx(source.handle(), position, buffer.data(), n, &count, toEnd)
                          : QL_ReadURL(source.handle(), buffer.data(), n, &count, toEnd);
    auto took = std::chrono::steady_clock::now() - began;
    if (ok != 1) {
      std::int32_t code = source.LastError();
      if (plan.progress) plan.progress->Abandon();
      std::string what = "cannot read " + Quoted(source.Url()) + " at offset " + std::to_string(position);
      if (code == QL_ERR_CANCELLED && deadline::Passed())
        return Complain(what + ": timed out: " + deadline::Exceeded(), kExitTimeout);
      if (code == QL_ERR_CANCELLED) return Complain("interrupted", kExitInterrupted);
      return source.FailRead(what, code);
    }
    if (count == 0) break;
    bool wrote = plan.write ? plan.write(buffer.data(), count)
                            : std::fwrite(buffer.data(), 1, count, stdout) == count && std::fflush(stdout) == 0;
    if (!wrote) {
      if (plan.progress) plan.progress->Abandon();
      return Complain("cannot write to " + plan.outName, kExitWrite);
    }
    position += count;
    written += count;
    if (plan.progress) plan.progress->Show(written);
    if (plan.adaptive) {
      if (took < kQuickRead && count == n) block = std::min(block * 2, plan.block);
      if (took > kSlowRead) block = std::max(block / 2, std::min(kFirstAdaptiveBlock, plan.block));
    }
  } while (position < end);

  if (plan.progress) plan.progress->Finish(written);
  return kExitOk;
}

}  // namespace quillon_cli
