#include "options.h"

#include <cstdint>
#include <limits>

namespace quillon_cli {
namespace {

// Blocks are held in memory whole; a gibibyte is more than any host needs.
constexpr std::int64_t kLargestBlock = std::int64_t{1} << 30;

struct Expected {
  const char* command;
  std::size_t operands;
  const char* names;
};

constexpr Expected kCommands[] = {
    {"info", 1, "URL"},
    {"cat", 1, "URL"},
    {"get", 2, "URL FILE"},
    {"error", 1, "CODE"},
};

const Expected* FindCommand(const std::string& name) {
  for (const Expected& e : kCommands)
    if (name == e.command) return &e;
  return nullptr;
}

// The options each command accepts, so that a misplaced one is reported
// rather than silently ignored.
bool Accepts(const std::string& command, const std::string& option) {
  static const char* const kCommon[] = {"--timeout", "--header"};
  static const char* const kCat[] = {"--offset", "--length", "--block", "--stream"};
  static const char* const kGet[] = {"--progress", "--quiet", "--limit-rate"};
  if (command == "error") return false;
  for (const char* name : kCommon)
    if (option == name) return true;
  if (command == "cat")
    for (const char* name : kCat)
      if (option == name) return true;
  if (command == "get")
    for (const char* name : kGet)
      if (option == name) return true;
  return false;
}

bool TakesValue(const std::string& option) {
  return option == "--timeout" || option == "--header" || option == "--offset" || option == "--length" ||
         option == "--block" || option == "--limit-rate";
}

std::string CheckHeader(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) return "--header must be one line";
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return "--header takes \"Name: value\", got \"" + line + "\"";
  return "";
}

std::string Apply(Options& o, const std::string& option, const std::string& value) {
  std::int64_t n = 0;
  auto count = [&](const char* what) -> std::string {
    if (!ParseCount(value, n)) return std::string(what) + " takes a count, got \"" + value + "\"";
    return "";
  };
  std::string problem;
  if (option == "--timeout") {
    if (!(problem = count("--timeout")).empty()) return problem;
    if (n > std::numeric_limits<std::int32_t>::max()) return "--timeout is too large";
    o.timeoutGiven = true;
    o.timeout = static_cast<std::int32_t>(n);
  } else if (option == "--header") {
    if (!(problem = CheckHeader(value)).empty()) return problem;
    if (!o.extraHeaders.empty()) o.extraHeaders += "\r\n";
    o.extraHeaders += value;
  } else if (option == "--offset") {
    if (!(problem = count("--offset")).empty()) return problem;
    o.offset = n;
  } else if (option == "--length") {
    if (!(problem = count("--length")).empty()) return problem;
    o.length = n;
  } else if (option == "--block") {
    if (!(problem = count("--block")).empty()) return problem;
    if (n == 0 || n > kLargestBlock) return "--block must be between 1 and 1G";
    o.block = static_cast<std::uint32_t>(n);
  } else if (option == "--limit-rate") {
    if (!(problem = count("--limit-rate")).empty()) return problem;
    o.limitRate = n;
  } else if (option == "--stream") {
    o.stream = true;
  } else if (option == "--progress") {
    o.progress = ProgressStyle::Bar;
  } else if (option == "--quiet") {
    o.progress = ProgressStyle::None;
  }
  return "";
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
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
  }
  if (n > (kMax >> shift)) return false;
  value = static_cast<std::int64_t>(n << shift);
  return true;
}

std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
  std::vector<std::pair<std::string, std::string>> given;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (o.command.empty() && !optionsEnded) {
        o.command = arg;
      } else {
        o.operands.push_back(arg);
      }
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
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (TakesValue(name) && !hasValue) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    } else if (!TakesValue(name) && hasValue) {
      return name + " takes no value";
    }
    given.emplace_back(name, value);
  }
  if (o.help || o.version) return "";

  if (o.command.empty()) return "no command given";
  const Expected* expected = FindCommand(o.command);
  if (expected == nullptr) return "unknown command \"" + o.command + "\"";
  if (o.operands.size() != expected->operands)
    return "usage: quillon " + o.command + " " + expected->names + " [options]";
  for (const auto& [name, value] : given) {
    if (!Accepts(o.command, name)) {
      bool known = TakesValue(name) || name == "--stream" || name == "--progress" || name == "--quiet";
      return known ? name + " does not apply to " + o.command : "unknown option " + name;
    }
    std::string problem = Apply(o, name, value);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace quillon_cli
