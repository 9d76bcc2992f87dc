#include "options.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base64.h"

namespace quillon_cli {
namespace {

// Blocks are held in memory whole; a gibibyte is more than any host needs.
constexpr std::int64_t kLargestBlock = std::int64_t{1} << 30;

enum CommandBit : unsigned { kInfo = 1, kCat = 2, kGet = 4, kReaders = kInfo | kCat | kGet };

struct Expected {
  const char* command;
  unsigned bit;
  std::size_t operands;
  const char* names;
};

constexpr Expected kCommands[] = {
    {"info", kInfo, 1, "URL"},
    {"cat", kCat, 1, "URL"},
    {"get", kGet, 2, "URL FILE"},
    {"error", 0, 1, "CODE"},
    {"settings", 0, 0, ""},
};

struct Known {
  const char* name;
  bool takesValue;
  unsigned commands;  // the commands that accept it, so a misplaced one is reported
  bool extendedOnly;  // meaningless through the original fourteen functions
};

constexpr Known kOptions[] = {
    {"--timeout", true, kReaders, false},
    {"--header", true, kReaders, false},
    {"--classic", false, kReaders, false},
    {"--verbose", false, kReaders, false},
    {"--connect-timeout", true, kReaders, true},
    {"--location", false, kReaders, true},
    {"--max-redirs", true, kReaders, true},
    {"--cacert", true, kReaders, true},
    {"--proxy", true, kReaders, true},
    {"--noproxy", true, kReaders, true},
    {"--offset", true, kCat, false},
    {"--length", true, kCat, false},
    {"--block", true, kCat, false},
    {"--stream", false, kCat, false},
    {"--progress", false, kGet, false},
    {"--quiet", false, kGet, false},
    {"--limit-rate", true, kGet, false},
    {"--output", true, kGet, false},
    {"--remote-name", false, kGet, false},
    {"--continue", false, kGet, true},
    {"--continue-at", true, kGet, true},
    // The spellings of curl and wget for what the tool already does.
    {"--max-time", true, kReaders, false},
    {"--silent", false, kReaders, false},
    {"--show-error", false, kReaders, false},
    {"--fail", false, kReaders, false},
    {"--head", false, kInfo | kCat, false},
    {"--range", true, kCat | kGet, false},
    {"--retry", true, kReaders, true},
    {"--user", true, kReaders, false},
    {"--user-agent", true, kReaders, false},
    // Accepted only to be refused with a reason, rather than read as a URL.
    {"--ipv4", false, kReaders, false},
    {"--ipv6", false, kReaders, false},
    {"--insecure", false, kReaders, false},
};

// The one-letter spellings that users of curl and wget type.
const char* LongNameOf(char letter) {
  switch (letter) {
    case 'H': return "--header";
    case 'v': return "--verbose";
    case 'x': return "--proxy";
    case 'L': return "--location";
    case 'q': return "--quiet";
    case 'o': return "--output";
    case 'O': return "--remote-name";
    case 'c': return "--continue";
    case 'C': return "--continue-at";
    case 'm': return "--max-time";
    case 's': return "--silent";
    case 'S': return "--show-error";
    case 'f': return "--fail";
    case 'I': return "--head";
    case 'r': return "--range";
    case 'u': return "--user";
    case 'A': return "--user-agent";
    case '4': return "--ipv4";
    case '6': return "--ipv6";
    case 'k': return "--insecure";
    default: return nullptr;
  }
}

const Expected* FindCommand(const std::string& name) {
  for (const Expected& e : kCommands)
    if (name == e.command) return &e;
  return nullptr;
}

const Known* FindOption(const std::string& name) {
  for (const Known& k : kOptions)
    if (name == k.name) return &k;
  return nullptr;
}

struct Given {
  const Known* option;
  std::string spelled;  // as typed, for messages: "-o" or "--output"
  std::string value;
};

std::string CheckHeader(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) return "--header must be one line";
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return "--header takes \"Name: value\", got \"" + line + "\"";
  return "";
}

// -r A-B (bytes A to B, both included) or A- (from A to the end).
std::string ParseRange(const std::string& value, Options& o) {
  std::size_t dash = value.find('-');
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (dash == std::string::npos || !ParseCount(value.substr(0, dash), first) ||
      value.find_first_of("KkMmGg,") != std::string::npos)
    return "takes A-B or A- (byte positions from 0, as curl's -r), got \"" + value + "\"";
  std::string rest = value.substr(dash + 1);
  if (!rest.empty() && (!ParseCount(rest, last) || last < first))
    return "takes A-B with B at least A, got \"" + value + "\"";
  o.ranged = true;
  o.offset = first;
  o.length = rest.empty() ? -1 : last - first + 1;
  return "";
}

std::string Apply(Options& o, const Given& given) {
  const std::string option = given.option->name;
  const std::string& value = given.value;
  std::int64_t n = 0;
  auto count = [&]() -> std::string {
    if (!ParseCount(value, n)) return given.spelled + " takes a count, got \"" + value + "\"";
    return "";
  };
  auto milliseconds = [&](std::int32_t& into) -> std::string {
    std::string problem = count();
    if (!problem.empty()) return problem;
    if (n > std::numeric_limits<std::int32_t>::max()) return given.spelled + " is too large";
    into = static_cast<std::int32_t>(n);
    return "";
  };
  std::string problem;
  if (option == "--timeout") {
    if (!(problem = milliseconds(o.timeout)).empty()) return problem;
    o.timeoutGiven = true;
  } else if (option == "--connect-timeout") {
    if (!ParseSeconds(value, n)) return given.spelled + " takes seconds, such as 10 or 2.5, got \"" + value + "\"";
    if (n > std::numeric_limits<std::int32_t>::max()) return given.spelled + " is too large";
    o.connectTimeout = static_cast<std::int32_t>(n);
  } else if (option == "--max-time") {
    if (!ParseSeconds(value, n)) return given.spelled + " takes seconds, such as 30 or 0.5, got \"" + value + "\"";
    o.maxTime = n;
  } else if (option == "--retry") {
    return milliseconds(o.retries);
  } else if (option == "--silent") {
    o.silent = true;
    if (o.progress == ProgressStyle::Automatic) o.progress = ProgressStyle::None;
  } else if (option == "--show-error") {
    o.showErrors = true;
  } else if (option == "--fail") {
    o.failOnHttpError = true;
  } else if (option == "--head") {
    o.command = "info";
  } else if (option == "--range") {
    if (!(problem = ParseRange(value, o)).empty()) return given.spelled + " " + problem;
  } else if (option == "--user") {
    // Sent as a header of its own rather than put in the URL, so no message
    // that quotes the URL can carry the password.
    if (value.find(':') == std::string::npos) return given.spelled + " takes user:password (the tool asks for nothing)";
    std::string line = "Authorization: " + BasicCredentials(value);
    if (!o.extraHeaders.empty()) o.extraHeaders += "\r\n";
    o.extraHeaders += line;
  } else if (option == "--user-agent") {
    if (!(problem = CheckHeader("User-Agent: " + value)).empty()) return given.spelled + " must be one line";
    if (!o.extraHeaders.empty()) o.extraHeaders += "\r\n";
    o.extraHeaders += "User-Agent: " + value;
  } else if (option == "--ipv4" || option == "--ipv6") {
    return given.spelled + " is not supported: the library resolves the host name itself and offers no choice " +
           "of address family; give a numeric address instead (http://127.0.0.1/, http://[::1]/)";
  } else if (option == "--insecure") {
    return given.spelled + " is refused: the library always verifies the server's certificate; give the " +
           "certificate of the CA that signed it with --cacert FILE";
  } else if (option == "--max-redirs") {
    return milliseconds(o.maxRedirects);
  } else if (option == "--cacert") {
    if (value.empty()) return given.spelled + " needs a file name";
    o.caFile = value;
  } else if (option == "--proxy") {
    o.proxyGiven = true;
    o.proxy = value;
  } else if (option == "--noproxy") {
    o.noProxy = value;
  } else if (option == "--header") {
    if (!(problem = CheckHeader(value)).empty()) return problem;
    if (!o.extraHeaders.empty()) o.extraHeaders += "\r\n";
    o.extraHeaders += value;
  } else if (option == "--offset") {
    if (!(problem = count()).empty()) return problem;
    o.offset = n;
  } else if (option == "--length") {
    if (!(problem = count()).empty()) return problem;
    o.length = n;
  } else if (option == "--block") {
    if (!(problem = count()).empty()) return problem;
    if (n == 0 || n > kLargestBlock) return "--block must be between 1 and 1G";
    o.block = static_cast<std::uint32_t>(n);
  } else if (option == "--limit-rate") {
    if (!(problem = count()).empty()) return problem;
    o.limitRate = n;
  } else if (option == "--continue") {
    o.resume = true;
  } else if (option == "--continue-at") {
    // Only where the partial file ends: the library tells that itself.
    if (value != "-") return given.spelled + " takes only \"-\" (continue where the partial file ends)";
    o.resume = true;
  } else if (option == "--stream") {
    o.stream = true;
  } else if (option == "--progress") {
    o.progress = ProgressStyle::Bar;
  } else if (option == "--quiet") {
    o.progress = ProgressStyle::None;
  } else if (option == "--verbose") {
    o.verbose = true;
  } else if (option == "--classic") {
    o.classic = true;
  } else if (option == "--output" || option == "--remote-name") {
    if (o.target != Target::Operand) return "give one of FILE, -o FILE and -O";
    if (option == "--remote-name") {
      o.target = Target::RemoteName;
    } else if (value.empty()) {
      return given.spelled + " needs a file name";
    } else {
      o.target = value == "-" ? Target::StandardOutput : Target::File;
      o.output = value;
    }
  }
  // --location asks for what the extended interface does anyway.
  return "";
}

bool IsOperand(const std::string& arg, const std::string& command) {
  // "-" names standard output; "-5" is a code for the error command, and
  // so are -4 and -6 there, which are curl's -4 and -6 everywhere else.
  if (command != "error" && (arg == "-4" || arg == "-6")) return false;
  return arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
}

// Letters to change, insert or delete to turn one text into the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownOption(const std::string& spelled) {
  std::string text = "unknown option '" + spelled + "'";
  std::string nearest = NearestOption(spelled);
  if (!nearest.empty()) text += "; did you mean " + nearest + "?";
  return text;
}

// A URL where the command belongs, as curl is called: what the options ask
// for decides the command.
std::string ImpliedCommand(const std::vector<Given>& given) {
  std::string command = "cat";
  for (const Given& g : given) {
    std::string name = g.option->name;
    if (name == "--head") return "info";
    if (name == "--output" || name == "--remote-name" || name == "--continue" || name == "--continue-at")
      command = "get";
  }
  return command;
}

}  // namespace

bool ParseCount(const std::string& text, std::int64_t& value) {
  if (text.empty()) return false;
  std::size_t digits = 0;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    n = n * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    if (n > kMax) return false;
    ++digits;
  }
  if (digits == 0) return false;
  int shift = 0;
  if (digits < text.size()) {
    if (digits + 1 != text.size()) return false;
    switch (text[digits]) {
      case 'k':
      case 'K': shift = 10; break;
      case 'm':
      case 'M': shift = 20; break;
      case 'g':
      case 'G': shift = 30; break;
      default: return false;
    }
  }
  if (n > (kMax >> shift)) return false;
  value = static_cast<std::int64_t>(n << shift);
  return true;
}

bool ParseSeconds(const std::string& text, std::int64_t& milliseconds) {
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > 9) return false;  // beyond 31 years, and beyond what 63 bits of ms hold cheaply
  for (char c : whole + fraction)
    if (c < '0' || c > '9') return false;
  std::int64_t ms = whole.empty() ? 0 : std::stoll(whole) * 1000;
  // Three digits of the fraction are milliseconds; any digit after them that
  // is not 0 rounds up, so a tiny timeout never becomes none.
  std::string digits = (fraction + "000").substr(0, 3);
  ms += std::stoll(digits);
  if (fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string::npos) ++ms;
  milliseconds = ms;
  return true;
}

std::string NearestOption(const std::string& name) {
  std::string best;
  std::size_t bestDistance = 0;
  auto consider = [&](const std::string& known) {
    std::size_t distance = EditDistance(name, known);
    if (best.empty() || distance < bestDistance) best = known, bestDistance = distance;
  };
  for (const Known& k : kOptions) consider(k.name);
  consider("--help");
  consider("--version");
  // A third of the name may be wrong, and never more than three letters.
  if (best.empty() || bestDistance > std::min<std::size_t>(3, name.size() / 3)) return "";
  return best;
}

std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
  std::vector<Given> given;
  std::string unknown;  // the first unknown option; --help and --version still win
  bool optionsEnded = false;
  auto operand = [&](const std::string& arg) {
    if (o.command.empty() && !optionsEnded) {
      o.command = arg;
    } else {
      o.operands.push_back(arg);
    }
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || IsOperand(arg, o.command)) {
      operand(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg[1] != '-') {
      // A cluster of letters, as in -sO; a letter that takes a value takes
      // the rest of the argument, or else the next one (-oFILE, -o FILE).
      for (std::size_t j = 1; j < arg.size(); ++j) {
        std::string spelled = std::string("-") + arg[j];
        const char* name = LongNameOf(arg[j]);
        if (name == nullptr) {
          if (unknown.empty()) {
            unknown = "unknown option '" + spelled + "'";
            // A long option typed with one dash, as -connect-timeout.
            if (j == 1 && arg.size() > 2) {
              std::string nearest = NearestOption("-" + arg);
              if (!nearest.empty()) unknown += "; did you mean " + nearest + "?";
            }
          }
          break;
        }
        const Known* option = FindOption(name);
        if (!option->takesValue) {
          given.push_back({option, spelled, ""});
          continue;
        }
        std::string value = arg.substr(j + 1);
        if (value.empty()) {
          if (i + 1 >= args.size()) return spelled + " needs a value";
          value = args[++i];
        }
        given.push_back({option, spelled, value});
        break;
      }
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    const Known* option = FindOption(name);
    if (option == nullptr) {
      if (unknown.empty()) unknown = UnknownOption(name);
      continue;
    }
    if (option->takesValue && !hasValue) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    } else if (!option->takesValue && hasValue) {
      return name + " takes no value";
    }
    given.push_back({option, name, value});
  }
  if (o.help || o.version) return "";
  if (!unknown.empty()) return unknown;

  if (o.command.empty()) return "no command given";
  if (o.command.find("://") != std::string::npos) {
    o.operands.insert(o.operands.begin(), o.command);
    o.command = ImpliedCommand(given);
  }
  const Expected* expected = FindCommand(o.command);
  if (expected == nullptr) return "unknown command \"" + o.command + "\"";
  for (const Given& g : given)
    if (g.option->name == std::string("--classic")) o.classic = true;
  for (const Given& g : given) {
    if ((g.option->commands & expected->bit) == 0) return g.spelled + " does not apply to " + o.command;
    if (o.classic && g.option->extendedOnly) return g.spelled + " does not apply with --classic";
    std::string problem = Apply(o, g);
    if (!problem.empty()) return problem;
  }
  std::size_t operands = expected->operands;
  if (o.command == "get" && o.target != Target::Operand) operands = 1;
  if (o.operands.size() != operands) {
    if (o.command == "get" && o.target == Target::RemoteName && o.operands.size() == 2)
      return "usage: quillon get URL with -O, and no FILE: -O names the file after the URL, as curl's does; "
             "for wget's -O FILE give -o FILE";
    if (o.command == "get")
      return o.target == Target::Operand ? "usage: quillon get URL FILE [options], or -o FILE or -O for FILE"
                                         : "usage: quillon get URL with -o FILE or -O, and no FILE";
    return "usage: quillon " + o.command + " " + expected->names + " [options]";
  }
  if (o.ranged && o.resume) return "-r and -c cannot be combined: a range is read whole, never continued";
  if (o.command == "get" && o.target == Target::Operand) {
    o.output = o.operands[1];
    o.target = o.output == "-" ? Target::StandardOutput : Target::File;
  }
  return "";
}

}  // namespace quillon_cli
