#include "api/create_source.h"

#include <new>

#include "source/http_source.h"

namespace ql::api {

source::UrlSource* CreateSource(int sourceType) {
  if (sourceType != 0) return nullptr;
  try {
    return new source::HttpSource();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace ql::api
