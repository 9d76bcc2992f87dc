// quillon info URL: what opening the URL learnt.
#include <cstdio>
#include <string>

#include "commands.h"
#include "sizes.h"
#include "source.h"
#include "text.h"
#include "verbose.h"

namespace quillon_cli {
namespace {

// The number comes first, so a bit without a name here still shows. With both bits set the names
// read "length known, seekable"; with neither the parentheses stay empty.
std::string CapabilityText(std::int32_t capability) {
  std::string names;
  if (capability & QL_CAP_LENGTH) names = "length known";
  if (capability & QL_CAP_SEEK) names += names.empty() ? "seekable" : ", seekable";
  return std::to_string(capability) + " (" + names + ")";
}

// Every value is the server's text: printed with its control bytes escaped.
void PrintIfKnown(const char* label, const std::string& value) {
  // The label is padded to 12 columns, which lines the values up with the fixed labels that
  // RunInfo prints.
  if (!value.empty()) std::printf("%-12s%s\n", label, Printable(value).c_str());
}

}  // namespace

ExitStatus RunInfo(const Options& options) {
  const std::string& url = options.operands[0];
  Source source;
  ExitStatus status = kExitOk;
  if (!source.Open(url, options, &status)) return status;

  std::int32_t capability = source.Capability();
  std::string length = "unknown";
  // Length is asked for only when the capability bit says there is one; otherwise the word
  // "unknown" stands.
  if (capability & QL_CAP_LENGTH) {
    std::int64_t bytes = source.Length();
    length = std::to_string(bytes) + " bytes";
    if (bytes >= 1024) length += " (" + HumanBytes(bytes) + ")";
  }
  std::printf("url         %s\n", Printable(url).c_str());
  std::printf("length      %s\n", length.c_str());
  std::printf("seekable    %s\n", (capability & QL_CAP_SEEK) ? "yes" : "no");
  std::printf("capability  %s\n", CapabilityText(capability).c_str());
  // Only an extended source knows more; these lines appear when the server said.
  if (source.Extended()) {
    std::string final = source.FinalUrl();
    // Compared without the user info, so the line appears only when the final URL differs from
    // that form of the one given.
    if (final != WithoutUserInfo(url)) PrintIfKnown("final url", final);
    std::int32_t answered = source.Status();
    // A status of 0 or less becomes an empty string, which PrintIfKnown drops.
    PrintIfKnown("status", answered > 0 ? std::to_string(answered) : "");
    PrintIfKnown("type", source.Text(QL_INFO_CONTENT_TYPE));
    PrintIfKnown("etag", source.Text(QL_INFO_ETAG));
    PrintIfKnown("modified", source.Text(QL_INFO_LAST_MODIFIED));
  }
  verbose::Totals(options, source);
  return kExitOk;
}

}  // namespace quillon_cli
