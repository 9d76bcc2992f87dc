// The calling thread's last failure in words: what QL_GetInfo gives for
// QL_INFO_DETAIL with a NULL handle, so an open or a download that left no
// handle can still be explained. Set by the calls that make a source of
// their own; no other thread's value is ever touched, and the thread's
// last-error value stays as the caller left it.
#pragma once

#include <string>

#include "source/url_source.h"

namespace ql::api {

void ClearThreadDetail() noexcept;
// The words source noted for the failure now in the thread's value (empty
// when it noted none for it).
void TakeThreadDetail(source::UrlSource& source) noexcept;
std::string ThreadDetail();

}  // namespace ql::api
