#pragma once

#include "source/url_source.h"

namespace ql::api {

// A new, unopened source for the parameter block's type: 0 is HTTP, run by
// the classic engine or, where the engine switch says so, the extended one.
// Null for any other type, and when memory for the object cannot be had.
source::UrlSource* CreateSource(int sourceType);

}  // namespace ql::api
