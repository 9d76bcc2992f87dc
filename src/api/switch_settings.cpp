#include "api/switch_settings.h"

#include <cstdint>

#include "http/text.h"
#include "quillon.h"

namespace ql::api {
namespace {

struct FlagName {
  const char* name;
  std::uint32_t bit;
};

constexpr FlagName kFlags[] = {
    {"no_redirects", QL_OPEN_NO_REDIRECTS},     {"no_keep_alive", QL_OPEN_NO_KEEP_ALIVE},
    {"no_read_ahead", QL_OPEN_NO_READ_AHEAD},   {"no_retries", QL_OPEN_NO_RETRIES},
    {"no_validation", QL_OPEN_NO_VALIDATION},   {"head_first", QL_OPEN_HEAD_FIRST},
    {"write_in_place", QL_OPEN_WRITE_IN_PLACE}, {"download_resume", QL_DOWNLOAD_RESUME},
    {"no_shared_connections", QL_OPEN_NO_SHARED_CONNECTIONS},
};

std::string Lower(std::string text) {
  http::ToLower(text);
  return text;
}

std::string Trimmed(std::string text) {
  http::Trim(text);
  return text;
}

// A whole number from 0 to 2^31 - 1 and nothing else.
bool ReadCount(const std::string& text, std::int64_t& out) {
  if (text.empty() || text.size() > 10) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out <= INT32_MAX;
}

bool ReadFlags(const std::string& text, std::uint32_t& out) {
  out = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of(",|", start);
    const std::string name = Lower(Trimmed(text.substr(start, end == std::string::npos ? end : end - start)));
    bool known = false;
    for (const FlagName& flag : kFlags) {
      if (name == flag.name) {
        out |= flag.bit;
        known = true;
      }
    }
    if (!known && !name.empty()) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Why a value cannot be taken for its key; empty when it can.
std::string Objection(const std::string& key, const std::string& value) {
  if (key == "engine") {
    const std::string engine = Lower(value);
    return engine == "classic" || engine == "extended" ? "" : "the engine is classic or extended";
  }
  if (key == "flags") {
    std::uint32_t flags = 0;
    return ReadFlags(value, flags) ? "" : "an unknown flag";
  }
  if (key == "cafile" || key == "proxy") return "";
  if (key == "connecttimeout" || key == "receivetimeout" || key == "maxredirects" || key == "retries" ||
      key == "readaheadlimit") {
    std::int64_t number = 0;
    return ReadCount(value, number) ? "" : "not a whole number";
  }
  return "an unknown key";
}

bool TakeLine(const std::string& line, const std::string& from, SwitchSettings& settings) {
  const std::size_t equals = line.find('=');
  const std::string key = equals == std::string::npos ? std::string() : Trimmed(line.substr(0, equals));
  std::string value = equals == std::string::npos ? std::string() : Trimmed(line.substr(equals + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const std::string objection = key.empty() ? std::string("not key = value") : Objection(Lower(key), value);
  if (!objection.empty()) {
    settings.refused = from + ": \"" + line + "\": " + objection;
    return false;
  }
  settings.entries[Lower(key)] = SwitchSettings::Entry{key, value, from};
  return true;
}

std::int32_t Count(const SwitchSettings& settings, const char* key) {
  auto found = settings.entries.find(key);
  std::int64_t number = 0;
  return found != settings.entries.end() && ReadCount(found->second.value, number) ? static_cast<std::int32_t>(number)
                                                                                   : 0;
}

}  // namespace

bool SwitchSettings::Extended() const {
  auto engine = entries.find("engine");
  return refused.empty() && engine != entries.end() && Lower(engine->second.value) == "extended";
}

source::ExtendedOptions SwitchSettings::Options() const {
  source::ExtendedOptions options;
  auto flags = entries.find("flags");
  if (flags != entries.end()) ReadFlags(flags->second.value, options.flags);
  // Zero, as in the options block, keeps a field's default.
  if (std::int32_t n = Count(*this, "connecttimeout")) options.connectTimeout = n;
  if (std::int32_t n = Count(*this, "receivetimeout")) options.receiveTimeout = n;
  if (std::int32_t n = Count(*this, "maxredirects")) options.maxRedirects = n;
  if (std::int32_t n = Count(*this, "retries")) options.retries = n;
  if (std::int32_t n = Count(*this, "readaheadlimit")) {
    options.readAheadLimit = static_cast<std::uint32_t>(n);
    options.readAheadToEnd = false;
  }
  auto caFile = entries.find("cafile");
  if (caFile != entries.end()) options.caFile = caFile->second.value;
  auto proxy = entries.find("proxy");
  if (proxy != entries.end()) {
    options.proxyGiven = true;
    options.proxy = proxy->second.value;
  }
  return options;
}

std::string SwitchSettings::Describe() const {
  if (!refused.empty()) return "engine=classic: the settings are not used, " + refused;
  std::string text = Extended() ? "engine=extended" : "engine=classic";
  for (const auto& item : entries) {
    if (item.first == "engine") continue;
    std::string value = item.second.value;
    // A proxy's password is never shown: "http://user:secret@host" reads
    // "http://...@host".
    const std::size_t at = value.rfind('@');
    if (item.first == "proxy" && at != std::string::npos) {
      const std::size_t scheme = value.find("://");
      const std::size_t start = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
      value = value.substr(0, start) + "..." + value.substr(at);
    }
    text += "; " + item.second.key + "=" + value;
  }
  std::string sources;
  for (const auto& item : entries) {
    if (sources.find(item.second.from) == std::string::npos)
      sources += (sources.empty() ? "" : ", ") + item.second.from;
  }
  return text + (sources.empty() ? std::string(" (no settings)") : " (from " + sources + ")");
}

bool ReadSwitchFile(const std::string& text, const std::string& from, SwitchSettings& settings) {
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (int number = 1; start <= text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    std::string line = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';' || Lower(line) == "[quillon]") continue;
    if (!TakeLine(line, from + " line " + std::to_string(number), settings)) return false;
  }
  return true;
}

bool ReadSwitchVariable(const std::string& text, const std::string& from, SwitchSettings& settings) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    std::string pair = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (!pair.empty() && !TakeLine(pair, from, settings)) return false;
  }
  return true;
}

}  // namespace ql::api
