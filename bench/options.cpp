#include "options.h"

#include <cstdlib>
#include <cstring>

namespace bench {

std::string Usage() {
  return "usage:\n"
         "  quillon_bench generate --root DIR\n"
         "  quillon_bench run --root DIR --work DIR --port N [--out FILE] [--quick] [--time-limit S]\n"
         "                    [--jobs KEY,KEY,...]\n"
         "  quillon_bench profile --root DIR --work DIR --port N --job KEY --variant KEY [--iterations N]\n"
         "                    [--no-verify]\n"
         "  quillon_bench rss-child --variant KEY --url URL --file PATH\n";
}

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
    else {
      *error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

}  // namespace bench
