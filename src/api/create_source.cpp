#include "api/create_source.h"

namespace ql::api {

source::UrlSource* CreateSource(int) { return nullptr; }

}  // namespace ql::api
