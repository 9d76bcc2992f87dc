// The first byte gives how many cuts follow (up to 15), the next bytes where
// they fall; the rest is a chunked body. Decoded in the slices the cuts make,
// it must give the same data, status and count of body bytes as decoded
// whole, and no step may claim bytes outside what it was fed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/chunked_decoder.h"

namespace {

using ql::http::ChunkedDecoder;

struct Outcome {
  std::string data;
  ChunkedDecoder::Status status = ChunkedDecoder::Status::kNeedMore;
  std::size_t consumed = 0;
};

Outcome Decode(const std::string& body, const std::vector<std::size_t>& cuts) {
  ChunkedDecoder decoder;
  Outcome outcome;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::size_t end = i < cuts.size() ? cuts[i] : body.size();
    std::string slice = body.substr(start, end - start);
    std::size_t consumed = 0;
    std::size_t kept = decoder.DecodeInPlace(slice.data(), slice.size(), consumed);
    FUZZ_REQUIRE(kept <= consumed && consumed <= slice.size());
    FUZZ_REQUIRE(consumed == slice.size() || decoder.status() != ChunkedDecoder::Status::kNeedMore);
    FUZZ_REQUIRE(slice.compare(consumed, std::string::npos, body, start + consumed, end - start - consumed) == 0);
    outcome.data.append(slice, 0, kept);
    outcome.consumed += consumed;
    outcome.status = decoder.status();
    start = end;
  }
  return outcome;
}

// The same body through single steps over the undisturbed bytes.
Outcome Step(const std::string& body) {
  ChunkedDecoder decoder;
  Outcome outcome;
  while (outcome.consumed < body.size() && decoder.status() == ChunkedDecoder::Status::kNeedMore) {
    std::size_t left = body.size() - outcome.consumed;
    ChunkedDecoder::Step step = decoder.Next(body.data() + outcome.consumed, left);
    FUZZ_REQUIRE(step.consumed <= left && step.data_offset + step.data_size <= step.consumed);
    FUZZ_REQUIRE(step.consumed > 0 || step.status != ChunkedDecoder::Status::kNeedMore);
    outcome.data.append(body, outcome.consumed + step.data_offset, step.data_size);
    outcome.consumed += step.consumed;
  }
  outcome.status = decoder.status();
  return outcome;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.data == b.data && a.status == b.status && a.consumed == b.consumed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut_count = std::min<std::size_t>(data[0] & 0x0f, size - 1);
  const std::string body(reinterpret_cast<const char*>(data) + 1 + cut_count, size - 1 - cut_count);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cut_count; ++i) {
    cuts.push_back(body.empty() ? 0 : data[1 + i] * body.size() / 255);
  }
  std::sort(cuts.begin(), cuts.end());

  Outcome whole = Decode(body, {});
  FUZZ_REQUIRE(whole.data.size() <= whole.consumed);
  FUZZ_REQUIRE(Same(Decode(body, cuts), whole));
  FUZZ_REQUIRE(Same(Step(body), whole));
  return 0;
}
