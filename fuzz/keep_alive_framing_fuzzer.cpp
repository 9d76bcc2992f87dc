// The bytes of one kept-alive connection: the first byte gives how many cuts
// follow (up to 15), the next bytes where they fall; the rest is what the
// server sent, answer after answer. Framed in the slices the cuts make (a
// head found up to its blank line, its body by length, chunked coding or
// the close, then the next head), the answers must come out the same as
// framed from the bytes whole, and no body may claim bytes it was not fed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/body_framing.h"
#include "http/head_end.h"
#include "http/http_response.h"

namespace {

using ql::http::BodyFraming;

// The extended source's head limit.
constexpr std::size_t kHeadLimit = 65536;

struct Answer {
  int status = 0;
  BodyFraming::Kind kind = BodyFraming::Kind::kNone;
  std::string data;
  // 0 still open, 1 complete, 2 malformed, 3 a head too long
  int end = 0;
  bool operator==(const Answer& o) const {
    return status == o.status && kind == o.kind && data == o.data && end == o.end;
  }
};

std::vector<Answer> Frame(const std::string& stream, const std::vector<std::size_t>& cuts) {
  std::vector<Answer> answers;
  std::string pending;
  BodyFraming framing;
  bool inBody = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::size_t end = i < cuts.size() ? cuts[i] : stream.size();
    pending.append(stream, start, end - start);
    start = end;
    for (;;) {
      if (!inBody) {
        int searched = static_cast<int>(std::min(pending.size(), kHeadLimit));
        ql::http::HeadEnd head = ql::http::FindHeadEnd(pending.data(), searched);
        if (!head.found) {
          if (pending.size() > kHeadLimit) {
            answers.push_back(Answer());
            answers.back().end = 3;
            return answers;
          }
          break;
        }
        ql::http::HttpResponse response;
        response.Feed(pending.substr(0, static_cast<std::size_t>(head.length)));
        pending.erase(0, static_cast<std::size_t>(head.length));
        framing = BodyFraming::For(response, false);
        answers.push_back(Answer());
        answers.back().status = response.status;
        answers.back().kind = framing.kind();
        inBody = true;
      }
      if (framing.Done()) {
        answers.back().end = 1;
        inBody = false;
        continue;
      }
      if (pending.empty()) break;
      std::string piece = pending;
      std::size_t consumed = 0;
      std::size_t data = framing.Take(&piece[0], piece.size(), consumed);
      FUZZ_REQUIRE(data <= consumed && consumed <= piece.size());
      FUZZ_REQUIRE(pending.compare(consumed, std::string::npos, piece, consumed, std::string::npos) == 0);
      answers.back().data.append(piece, 0, data);
      pending.erase(0, consumed);
      if (framing.Malformed()) {
        answers.back().end = 2;
        return answers;
      }
      if (!framing.Done()) break;
    }
  }
  if (inBody && framing.kind() == BodyFraming::Kind::kClose) {
    framing.EndAtClose();
    FUZZ_REQUIRE(framing.Done());
    answers.back().end = 1;
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cutCount = std::min<std::size_t>(data[0] & 0x0f, size - 1);
  const std::string stream(reinterpret_cast<const char*>(data) + 1 + cutCount, size - 1 - cutCount);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cutCount; ++i) cuts.push_back(stream.empty() ? 0 : data[1 + i] * stream.size() / 255);
  std::sort(cuts.begin(), cuts.end());
  FUZZ_REQUIRE(Frame(stream, cuts) == Frame(stream, {}));
  return 0;
}
