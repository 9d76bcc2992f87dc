#include "api/create_source.h"

#include <new>

#include "api/engine_switch.h"
#include "source/http_source.h"
#include "source/web_source.h"

namespace ql::api {

source::UrlSource* CreateSource(int sourceType) {
  if (sourceType != 0) return nullptr;
  const EngineSwitch& engine = TheEngineSwitch();
  try {
    if (engine.extended) return new source::WebSource(engine.options);
    return new source::HttpSource();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace ql::api
