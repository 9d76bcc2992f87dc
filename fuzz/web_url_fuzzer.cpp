// The input is a URL, a line feed, and a Location value resolved against it
// (against a fixed URL when the first is refused). An accepted or resolved
// URL must carry a target that needs no more encoding and a host that fits
// its form; resolving must be deterministic and must never hand the user
// info to another origin.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/host_grammar.h"
#include "http/location.h"
#include "http/percent_encoding.h"
#include "http/utf16.h"
#include "http/web_url.h"

namespace {

using ql::http::WebUrl;

void CheckTarget(const std::string& target) {
  FUZZ_REQUIRE(!target.empty() && target[0] == '/');
  for (std::size_t i = 0; i < target.size(); ++i) {
    auto value = static_cast<unsigned char>(target[i]);
    FUZZ_REQUIRE(value > 0x20 && value < 0x7f && value != '#');
    if (value == '%') {
      FUZZ_REQUIRE(i + 2 < target.size() && ql::http::IsHexDigit(target[i + 1]) && ql::http::IsHexDigit(target[i + 2]));
    }
  }
  std::string again;
  ql::http::EncodeTarget(target, again);
  FUZZ_REQUIRE(again == target);
}

void CheckUrl(const WebUrl& url) {
  CheckTarget(url.target);
  FUZZ_REQUIRE(url.port != 0);
  switch (url.host_kind) {
    case ql::http::HostKind::kName: FUZZ_REQUIRE(ql::http::IsRegisteredName(url.host)); break;
    case ql::http::HostKind::kIpv4: FUZZ_REQUIRE(ql::http::IsDottedIpv4(url.host)); break;
    case ql::http::HostKind::kIpv6: FUZZ_REQUIRE(ql::http::IsIpv6Address(url.host)); break;
  }
  for (char byte : ql::http::HostHeader(url)) {
    auto value = static_cast<unsigned char>(byte);
    FUZZ_REQUIRE(value > 0x20 && value < 0x7f);
  }
  WebUrl reparsed;
  FUZZ_REQUIRE(ql::http::ParseWebUrl(ql::http::UrlForReport(url), reparsed));
  FUZZ_REQUIRE(reparsed.scheme == url.scheme && reparsed.host == url.host && reparsed.port == url.port &&
               reparsed.target == url.target && !reparsed.has_user_info);
}

bool SameUrl(const WebUrl& a, const WebUrl& b) {
  return a.scheme == b.scheme && a.host_kind == b.host_kind && a.host == b.host && a.port == b.port &&
         a.target == b.target && a.has_user_info == b.has_user_info && a.user == b.user && a.password == b.password;
}

// No surrogate, no overlong form, nothing past U+10FFFF.
bool IsWellFormedUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t feed = input.find('\n');
  const std::string url_text = input.substr(0, feed);
  const std::string location = feed == std::string::npos ? input : input.substr(feed + 1);

  WebUrl base;
  if (ql::http::ParseWebUrl(url_text, base)) {
    CheckUrl(base);
    // No backslash in what this parser took for the authority: another
    // reader would end the authority there.
    const std::string authority = url_text.substr(0, url_text.find_first_of("/?#", url_text.find("//") + 2));
    FUZZ_REQUIRE(authority.find('\\') == std::string::npos);
  } else {
    FUZZ_REQUIRE(ql::http::ParseWebUrl("http://u:p@a/b/c/d;p?q", base));
  }

  WebUrl first;
  WebUrl second;
  bool resolved = ql::http::ResolveLocation(base, location, first);
  FUZZ_REQUIRE(ql::http::ResolveLocation(base, location, second) == resolved);
  if (ql::http::HasBackslashAuthority(location)) FUZZ_REQUIRE(!resolved);
  if (resolved) {
    FUZZ_REQUIRE(SameUrl(first, second));
    CheckUrl(first);
    if (first.has_user_info && !ql::http::SameOrigin(base, first)) {
      FUZZ_REQUIRE(location.find('@') != std::string::npos);
    }
    // The resolved URL, given back as a Location, leads to itself.
    WebUrl again;
    FUZZ_REQUIRE(ql::http::ResolveLocation(base, ql::http::UrlForReport(first), again));
    FUZZ_REQUIRE(again.scheme == first.scheme && again.host == first.host && again.port == first.port &&
                 again.target == first.target);
  }

  // The same bytes as the 16-bit units a host would pass.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  std::string utf8 = ql::http::Utf16ToUtf8(units.data(), units.size());
  FUZZ_REQUIRE(IsWellFormedUtf8(utf8));
  WebUrl wide;
  if (ql::http::ParseWebUrl(utf8, wide)) CheckUrl(wide);
  return 0;
}
