// quillon cat URL: bytes of the resource to standard output, either as exact
// blocks (one ranged request per block, toEnd 0) or as one streaming request
// for the rest of the resource that every following block continues (toEnd 1).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "console.h"
#include "source.h"

namespace quillon_cli {

ExitStatus RunCat(const Options& options) {
  const std::string& url = options.operands[0];
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(url, options, &status)) return status;
  console::MakeBinary(stdout);

  // The library checks the offset against the length and refuses reads
  // without a length; the tool lets those answers speak for themselves.
  std::int64_t end = source.Length();
  if (options.length >= 0 && options.length < end - options.offset) end = options.offset + options.length;
  const std::int32_t toEnd = options.stream ? 1 : 0;
  std::vector<char> buffer(options.block);

  std::int64_t position = options.offset;
  do {
    auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(end - position, 0, options.block));
    std::uint32_t count = 0;
    std::int32_t ok = QL_ReadURLEx(source.handle(), position, buffer.data(), n, &count, toEnd);
    if (ok != 1) return Fail("cannot read " + url + " at offset " + std::to_string(position), source.LastError());
    if (count == 0) break;
    if (std::fwrite(buffer.data(), 1, count, stdout) != count)
      return Complain("cannot write to standard output", kExitFile);
    position += count;
  } while (position < end);

  if (std::fflush(stdout) != 0) return Complain("cannot write to standard output", kExitFile);
  return kExitOk;
}

}  // namespace quillon_cli
