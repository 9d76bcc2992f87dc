// The settings of the engine switch, as the person who installed the library
// wrote them: "key = value" lines of quillon.ini and "key=value;..." pairs of
// QUILLON_OPTIONS. Keys are the extended options' names (in any letter case)
// plus engine and flags; a later value of a key replaces an earlier one, so
// the variable, read after the file, overrides it key by key.
#pragma once

#include <map>
#include <string>

#include "source/extended_options.h"

namespace ql::api {

struct SwitchSettings {
  // Each key as written first, with its value and where it came from.
  struct Entry {
    std::string key;
    std::string value;
    std::string from;
  };
  std::map<std::string, Entry> entries;  // by lower-case key
  // The first line that could not be read, with why and where; empty while
  // every line was read.
  std::string refused;

  // The extended engine is asked for, and every line was read.
  bool Extended() const;
  // The options the entries give, every other field its default.
  source::ExtendedOptions Options() const;
  // For QL_INFO_SETTINGS: each entry and where it came from, or the line
  // refused.
  std::string Describe() const;
};

// Takes the lines of a settings file: blank lines, "#" and ";" comments and
// a "[quillon]" section line are allowed. False, with settings.refused set,
// at the first line it cannot read.
bool ReadSwitchFile(const std::string& text, const std::string& from, SwitchSettings& settings);
// The same for the variable's pairs, separated by ";".
bool ReadSwitchVariable(const std::string& text, const std::string& from, SwitchSettings& settings);

}  // namespace ql::api
