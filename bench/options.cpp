/*
 * Turns the command line into an Options: the first argument is the command, the rest are two bare
 * flags or pairs of name and value. Options that are not given keep the defaults of the struct.
 * Neither the command's name nor the presence of the options it needs is checked here.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace bench {

std::string Usage() {
  return "usage:\n"
         "  quillon_bench generate --root DIR [--large SIZE] [--random SIZE]\n"
         "  quillon_bench run --root DIR --work DIR --port N [--tls-port N --ca-file PEM] [--out FILE]\n"
         "                    [--quick] [--time-limit S] [--jobs KEY,KEY,...]\n"
         "  quillon_bench profile --root DIR --work DIR --port N --job KEY --variant KEY [--iterations N]\n"
         "                    [--no-verify]\n"
         "  quillon_bench rss-child --variant KEY --url URL --file PATH\n";
}

// "100M" gives n = 100 and shift = 20, so 104857600. *size is written only on success.
bool ParseSize(const std::string& text, std::uint64_t* size) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  // Anything after the suffix fails, so "10MB" is refused, as is zero. The last test keeps the
  // shift from losing high bits: with G, n may be at most 2^34 - 1.
  if (*end != '\0' || n == 0 || n > (~0ull >> shift)) return false;
  *size = static_cast<std::uint64_t>(n) << shift;
  return true;
}

// On failure, *o keeps whatever was parsed before the bad argument. A repeated option overwrites
// its earlier value.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  if (argc < 2) {
    *error = "no command";
    return false;
  }
  o->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--quick") {
      o->quick = true;
      continue;
    }
    if (name == "--no-verify") {
      o->noVerify = true;
      continue;
    }
    // Runs before the name is looked up, so an unknown option at the very end is reported as
    // missing its value.
    if (i + 1 >= argc) {
      *error = "missing value for " + name;
      return false;
    }
    const char* value = argv[++i];
    if (name == "--root")
      o->root = value;
    else if (name == "--work")
      o->work = value;
    else if (name == "--port")
      o->port = std::atoi(value);
    else if (name == "--out")
      o->out = value;
    else if (name == "--time-limit")
      o->timeLimit = std::atof(value);
    else if (name == "--jobs")
      o->jobs = value;
    else if (name == "--job")
      o->job = value;
    else if (name == "--variant")
      o->variant = value;
    else if (name == "--iterations")
      o->iterations = std::atoi(value);
    else if (name == "--url")
      o->url = value;
    else if (name == "--file")
      o->file = value;
    else if (name == "--tls-port")
      o->tlsPort = std::atoi(value);
    else if (name == "--ca-file")
      o->caFile = value;
    else if (name == "--large" || name == "--random") {
      if (!ParseSize(value, name == "--large" ? &o->largeSize : &o->randomSize)) {
        *error = "bad size for " + name + ": " + value;
        return false;
      }
    } else {
      *error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

}  // namespace bench
