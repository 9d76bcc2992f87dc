#include "api/create_source.h"

#include <new>

#include "api/engine_switch.h"
#include "source/classic_source.h"
#include "source/extended_source.h"

namespace ql::api {

source::UrlSource* CreateSource(int sourceType) {
  if (sourceType != 0) return nullptr;
  const EngineSwitch& engine = TheEngineSwitch();
  try {
    if (engine.extended) return new source::ExtendedSource(engine.options);
    return new source::ClassicSource();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace ql::api
