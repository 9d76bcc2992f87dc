// Until a TLS backend is built in: no session can be made.
#include "platform/tls.h"

namespace ql::platform {

std::unique_ptr<TlsSession> NewTlsSession(TlsTransport&) { return nullptr; }

}  // namespace ql::platform
