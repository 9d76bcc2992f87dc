#include "http/status_table.h"

namespace ql::http {
namespace {

struct StatusRow {
  int status;
  int error;
};

// The last row ends the walk; its error code is the answer for any status
// not listed above it.
constexpr StatusRow kStatusTable[] = {
    {200, 0},    {206, 0},    {400, -101}, {401, -102}, {402, -103}, {404, -104}, {406, -105},
    {412, -106}, {416, -107}, {500, -108}, {501, -109}, {602, -110}, {701, -111}, {0, -1},
};

}  // namespace

int StatusToError(int status) {
  const StatusRow* row = kStatusTable;
  while (row->status != 0 && row->status != status) ++row;
  return row->error;
}

int RefusedStatusCode(int status) {
  const int error = StatusToError(status);
  return error != 0 ? error : -1;
}

}  // namespace ql::http
