#include "remote_name.h"

#include <cctype>

#include "outcome.h"

namespace quillon_cli {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool escape = text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
    if (escape) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Windows opens these as devices whatever the folder or extension.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

std::string Unsafe(const std::string& name) {
  if (name.empty()) return "no file name";
  if (name == "." || name == "..") return "no file name";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "a control character";
    if (c == '/' || c == '\\') return "a folder separator";
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return "a character Windows refuses in file names";
  }
  if (name.back() == '.' || name.back() == ' ') return "a trailing dot or space";
  if (IsDeviceName(name)) return "a device name";
  return "";
}

}  // namespace

std::string RemoteName(const std::string& url, std::string* name) {
  std::size_t scheme = url.find("://");
  std::size_t pathStart = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  std::string path;
  if (pathStart != std::string::npos) path = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
  std::string segment = path.empty() ? path : PercentDecoded(path.substr(path.rfind('/') + 1));
  std::string problem = Unsafe(segment);
  if (!problem.empty()) return "-O finds " + problem + " in " + Quoted(url) + "; name the file with -o FILE";
  *name = segment;
  return "";
}

}  // namespace quillon_cli
