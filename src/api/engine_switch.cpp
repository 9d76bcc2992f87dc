#include "api/engine_switch.h"

#include "api/switch_settings.h"
#include "platform/install_settings.h"
#include "platform/platform.h"

namespace ql::api {
namespace {

constexpr const char* kFileName = "quillon.ini";
constexpr const char* kVariable = "QUILLON_OPTIONS";

EngineSwitch ReadSwitch() {
  SwitchSettings settings;
  std::string text, path, variable;
  const bool haveFile = platform::ReadFileBesideLibrary(kFileName, text, path);
  if (haveFile) ReadSwitchFile(text, path, settings);
  if (settings.refused.empty() && platform::ReadEnvironment(kVariable, variable))
    ReadSwitchVariable(variable, kVariable, settings);
  EngineSwitch engine;
  engine.extended = settings.Extended();
  engine.options = settings.Options();
  engine.settings = settings.Describe();
  if (!haveFile && settings.entries.empty() && settings.refused.empty())
    engine.settings += ": no " + (path.empty() ? std::string(kFileName) : path) + ", no " + kVariable;
  return engine;
}

}  // namespace

const EngineSwitch& TheEngineSwitch() {
  const int callerThreadError = platform::GetThreadError();
  static const EngineSwitch engine = ReadSwitch();
  platform::SetThreadError(callerThreadError);
  return engine;
}

}  // namespace ql::api
