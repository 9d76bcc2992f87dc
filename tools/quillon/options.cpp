#include "options.h"

#include <cstdint>
#include <limits>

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
};

// The one-letter spellings that users of curl and wget type.
const char* LongNameOf(char letter) {
  switch (letter) {
    case 'H': return "--header";
    case 'v': return "--verbose";
    case 'x': return "--proxy";
    case 'L': return "--location";
    case 's':
    case 'q': return "--quiet";
    case 'o': return "--output";
    case 'O': return "--remote-name";
    case 'c': return "--continue";
    case 'C': return "--continue-at";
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
    return milliseconds(o.connectTimeout);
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

bool IsOperand(const std::string& arg) {
  // "-" names standard output; "-5" is a code for the error command.
  return arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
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
    if (optionsEnded || IsOperand(arg)) {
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
          if (unknown.empty()) unknown = "unknown option '" + spelled + "'";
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
      if (unknown.empty()) unknown = "unknown option '" + name + "'";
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
    if (o.command == "get")
      return o.target == Target::Operand ? "usage: quillon get URL FILE [options], or -o FILE or -O for FILE"
                                         : "usage: quillon get URL with -o FILE or -O, and no FILE";
    return "usage: quillon " + o.command + " " + expected->names + " [options]";
  }
  if (o.command == "get" && o.target == Target::Operand) {
    o.output = o.operands[1];
    o.target = o.output == "-" ? Target::StandardOutput : Target::File;
  }
  return "";
}

}  // namespace quillon_cli
