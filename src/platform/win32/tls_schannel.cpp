// A TLS client session on Schannel (SSPI). Schannel never sees the socket:
// every record it makes is handed to the transport, every byte the transport
// receives is handed to Schannel, so timeouts and interrupts stay the
// transport's and its error numbers come back untouched.
#include <windows.h>
#include <subauth.h>
#define SECURITY_WIN32
#include <security.h>
// SCH_CREDENTIALS and TLS_PARAMETERS, which TLS 1.3 needs.
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tls.h"
#include "platform/win32/tls_trust.h"

namespace ql::platform {
namespace {

std::string StatusHex(SECURITY_STATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(status));
  return text;
}

constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_STREAM | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR;
constexpr DWORD kCredentialFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
constexpr DWORD kTls12And13 = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kOlderVersions =
    SP_PROT_PCT1_CLIENT | SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
// A TLS record header: its type byte, and 5 bytes in all.
constexpr std::size_t kRecordHeader = 5;
constexpr unsigned char kAlertRecord = 21;
// Bytes asked of the transport at once during the handshake; a peer that
// sends more than kMaxPending without completing a record is refused.
constexpr int kHandshakeRead = 16 * 1024;
constexpr std::size_t kMaxPending = 1024 * 1024;

// wine's Schannel keeps its credential and context handles in one table
// without a lock, and grows it with realloc while other threads look handles
// up, so every call into Schannel takes this lock. None of them waits for the
// network (records move through the transport outside them): the lock is held
// for one record's crypto at most.
std::mutex& SspiLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

template <class Call>
auto Sspi(Call call) {
  std::lock_guard<std::mutex> guard(SspiLock());
  return call();
}

// TLS 1.3 needs SCH_CREDENTIALS on Windows 10 1809 and later; older systems
// know only SCHANNEL_CRED. wine 8 takes SCH_CREDENTIALS but ignores its
// disabled protocols and would offer SSL 3.0 to TLS 1.1, so a credential is
// kept only when the versions it reports enabled are none older than TLS 1.2
// (wine's SCHANNEL_CRED gives TLS 1.2 alone: it has no TLS 1.3). The first
// form that passes is used.
bool OffersOnlyCurrentVersions(CredHandle* credentials) {
  SecPkgCred_SupportedProtocols protocols{};
  if (::QueryCredentialsAttributesW(credentials, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &protocols) != SEC_E_OK) {
    return true;
  }
  return (protocols.grbitProtocol & kOlderVersions) == 0;
}

bool AcquireCredentials(CredHandle* credentials) {
  TLS_PARAMETERS versions{};
  versions.grbitDisabledProtocols = ~kTls12And13;
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = kCredentialFlags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &versions;
  SCHANNEL_CRED both{};
  both.dwVersion = SCHANNEL_CRED_VERSION;
  both.dwFlags = kCredentialFlags;
  both.grbitEnabledProtocols = kTls12And13;
  SCHANNEL_CRED only12 = both;
  only12.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  for (void* data : {static_cast<void*>(&modern), static_cast<void*>(&both), static_cast<void*>(&only12)}) {
    if (::AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, data,
                                    nullptr, nullptr, credentials, nullptr) != SEC_E_OK) {
      continue;
    }
    if (OffersOnlyCurrentVersions(credentials)) return true;
    ::FreeCredentialsHandle(credentials);
  }
  return false;
}

// One credential serves every session: Schannel caches sessions per
// credential, so a later connection to a server may resume. It lives as long
// as the process; freeing it as the DLL unloads would call into secur32 under
// the loader lock. A failed attempt is tried again by the next session.
bool SharedCredentials(CredHandle* out) {
  static CredHandle credentials;
  static bool acquired = false;
  std::lock_guard<std::mutex> guard(SspiLock());
  if (!acquired) acquired = AcquireCredentials(&credentials);
  *out = credentials;
  return acquired;
}

// The version the handshake settled on, checked as well: whatever the
// credential said, nothing older than TLS 1.2 carries data.
bool NegotiatedCurrentVersion(CtxtHandle* context) {
  SecPkgContext_ConnectionInfo info{};
  return Sspi([&] { return ::QueryContextAttributesW(context, SECPKG_ATTR_CONNECTION_INFO, &info); }) == SEC_E_OK &&
         (info.dwProtocol & kTls12And13) != 0;
}

// Protocol and cipher suite in the words OpenSSL uses. The cipher suite's
// name comes from SECPKG_ATTR_CIPHER_INFO (Vista and later); where that is
// not answered, the algorithm's number stands in for it.
std::string DescribeConnection(CtxtHandle* context) {
  SecPkgContext_ConnectionInfo info{};
  if (Sspi([&] { return ::QueryContextAttributesW(context, SECPKG_ATTR_CONNECTION_INFO, &info); }) != SEC_E_OK)
    return std::string();
  std::string text = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0   ? "TLSv1.3"
                     : (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0 ? "TLSv1.2"
                                                                       : "TLS";
  SecPkgContext_CipherInfo cipher{};
  cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
  if (Sspi([&] { return ::QueryContextAttributesW(context, SECPKG_ATTR_CIPHER_INFO, &cipher); }) == SEC_E_OK &&
      cipher.szCipherSuite[0] != 0) {
    text += ' ';
    for (const WCHAR* c = cipher.szCipherSuite; *c != 0 && c < cipher.szCipherSuite + SZ_ALG_MAX_SIZE; ++c)
      text += *c < 0x80 ? static_cast<char>(*c) : '?';
    return text;
  }
  char number[32];
  std::snprintf(number, sizeof number, " cipher 0x%04lx", static_cast<unsigned long>(info.aiCipher));
  return text + number;
}

SecBufferDesc Describe(SecBuffer* buffers, ULONG count) { return SecBufferDesc{SECBUFFER_VERSION, count, buffers}; }

const SecBuffer* FindBuffer(const SecBuffer* buffers, int count, ULONG type) {
  for (int i = 0; i < count; ++i) {
    if (buffers[i].BufferType == type) return &buffers[i];
  }
  return nullptr;
}

class SchannelSession final : public TlsSession {
 public:
  SchannelSession(TlsTransport& transport, const CredHandle& credentials)
      : transport_(&transport), credentials_(credentials) {}
  ~SchannelSession() override {
    if (haveContext_) Sspi([&] { return ::DeleteSecurityContext(&context_); });
  }

  int Handshake(const std::string& hostName, const char* caFile) override {
    int result = Start(hostName, caFile);
    if (result != 0) ::SetLastError(static_cast<DWORD>(result));
    return result;
  }

  int Send(const void* data, int length) override;
  int Recv(void* buffer, int length) override;
  std::string FailureText() const override { return failure_; }
  std::string Description() const override { return description_; }
  void Rebind(TlsTransport& transport) override { transport_ = &transport; }
  // Schannel keeps sessions itself, per credential and target name, and
  // every session of the process shares one credential.
  void SetResumptionKey(const std::string&) override {}

 private:
  int Start(const std::string& hostName, const char* caFile);
  int Negotiate(bool readFirst);
  int Fail(int code) {
    ::SetLastError(static_cast<DWORD>(code));
    return -1;
  }
  int SendAll(const char* data, std::size_t length);
  int ReadMore(int room);
  void KeepExtra(const SecBuffer& second);
  int DecryptRecord();
  bool VerifyPeer();
  int Deliver(void* buffer, int length);

  TlsTransport* transport_;
  CredHandle credentials_;
  CtxtHandle context_{};
  bool haveContext_ = false;
  bool started_ = false;
  bool ready_ = false;
  bool peerClosed_ = false;
  std::wstring targetName_;
  std::string hostName_;
  win32::TlsTrust trust_;
  std::string verifiedCertificate_;
  std::string failure_;
  std::string description_;
  SecPkgContext_StreamSizes sizes_{};
  // Received and not yet consumed by Schannel; decrypted and not yet
  // delivered, from plainOffset_ on.
  std::vector<char> pending_;
  std::vector<char> plain_;
  std::size_t plainOffset_ = 0;
  std::vector<char> record_;
};

int SchannelSession::Start(const std::string& hostName, const char* caFile) {
  if (started_) return kTlsFailed;
  started_ = true;
  if (caFile != nullptr && !trust_.LoadCaFile(caFile, &failure_)) return kTlsFailed;
  hostName_ = hostName;
  // An address is no server name: it is not sent as SNI, and the certificate
  // check below compares it with the iPAddress entries instead.
  std::string address;
  if (!win32::ParseIpLiteral(hostName, &address)) targetName_ = win32::Widen(hostName);
  SEC_WCHAR* target = targetName_.empty() ? nullptr : &targetName_[0];
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDesc = Describe(out, 1);
  ULONG attributes = 0;
  SECURITY_STATUS status = Sspi([&] {
    return ::InitializeSecurityContextW(&credentials_, nullptr, target, kContextRequest, 0, 0, nullptr, 0, &context_,
                                        &outDesc, &attributes, nullptr);
  });
  if (status != SEC_I_CONTINUE_NEEDED) {
    if (out[0].pvBuffer != nullptr) Sspi([&] { return ::FreeContextBuffer(out[0].pvBuffer); });
    return kTlsFailed;
  }
  haveContext_ = true;
  int sent = SendAll(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
  int sendError = ::GetLastError();
  Sspi([&] { return ::FreeContextBuffer(out[0].pvBuffer); });
  if (sent < 0) return sendError;
  int result = Negotiate(true);
  if (result != 0) return result;
  if (!NegotiatedCurrentVersion(&context_) ||
      Sspi([&] { return ::QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_); }) != SEC_E_OK ||
      sizes_.cbMaximumMessage == 0 || !VerifyPeer()) {
    return kTlsFailed;
  }
  description_ = DescribeConnection(&context_);
  ready_ = true;
  return 0;
}

// Feeds the peer's handshake records to InitializeSecurityContext and sends
// what it answers, until the context is complete; what arrived beyond the
// handshake stays in pending_. A renegotiation starts without reading: the
// first call, even on no input, is what makes the new ClientHello. 0,
// kTlsFailed, or the transport's error.
int SchannelSession::Negotiate(bool readFirst) {
  bool needInput = readFirst;
  bool askedForCredentials = false;
  SEC_WCHAR* target = targetName_.empty() ? nullptr : &targetName_[0];
  for (;;) {
    if (needInput) {
      int received = ReadMore(kHandshakeRead);
      if (received < 0) return ::GetLastError();
      if (received == 0) return kTlsFailed;
    }
    SecBuffer in[2] = {{static_cast<ULONG>(pending_.size()), SECBUFFER_TOKEN, pending_.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc inDesc = Describe(in, 2);
    SecBufferDesc outDesc = Describe(out, 1);
    ULONG attributes = 0;
    SECURITY_STATUS status = Sspi([&] {
      return ::InitializeSecurityContextW(&credentials_, &context_, target, kContextRequest, 0, 0, &inDesc, 0, nullptr,
                                          &outDesc, &attributes, nullptr);
    });
    if (out[0].pvBuffer != nullptr) {
      // On a failure the token is the alert that tells the peer why; it is
      // sent as a courtesy, and its own failure does not change the outcome.
      int sent = out[0].cbBuffer > 0 ? SendAll(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer) : 0;
      int sendError = ::GetLastError();
      Sspi([&] { return ::FreeContextBuffer(out[0].pvBuffer); });
      if (sent < 0 && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) return sendError;
    }
    switch (status) {
      case SEC_E_INCOMPLETE_MESSAGE: needInput = true; break;
      case SEC_I_INCOMPLETE_CREDENTIALS:
        // The server asked for a client certificate; there is none, and the
        // same input goes once more so the handshake carries on without.
        if (askedForCredentials) return kTlsFailed;
        askedForCredentials = true;
        needInput = false;
        break;
      case SEC_E_OK:
      case SEC_I_CONTINUE_NEEDED:
        KeepExtra(in[1]);
        if (status == SEC_E_OK) return 0;
        needInput = pending_.empty();
        break;
      default: failure_ = "TLS handshake failed (SECURITY_STATUS " + StatusHex(status) + ")"; return kTlsFailed;
    }
  }
}

int SchannelSession::SendAll(const char* data, std::size_t length) {
  while (length > 0) {
    int sent = transport_->Send(data, static_cast<int>(std::min<std::size_t>(length, 1 << 30)));
    if (sent <= 0) return -1;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return 0;
}

// Appends up to room bytes from the transport to pending_: the count, 0 at
// the transport's end, or -1 with its error left as it was.
int SchannelSession::ReadMore(int room) {
  if (pending_.size() > kMaxPending) {
    ::SetLastError(static_cast<DWORD>(kTlsFailed));
    return -1;
  }
  std::size_t had = pending_.size();
  pending_.resize(had + static_cast<std::size_t>(room));
  int received = transport_->Recv(pending_.data() + had, room);
  pending_.resize(had + static_cast<std::size_t>(received > 0 ? received : 0));
  return received;
}

// Schannel reports the unconsumed tail of its input as a SECBUFFER_EXTRA
// count (its pointer is not always set); everything before it is used up.
void SchannelSession::KeepExtra(const SecBuffer& second) {
  if (second.BufferType != SECBUFFER_EXTRA || second.cbBuffer == 0) {
    pending_.clear();
    return;
  }
  pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(second.cbBuffer));
}

// The certificate is checked after every handshake, a renegotiation's too,
// unless it is byte for byte the one already verified.
bool SchannelSession::VerifyPeer() {
  PCCERT_CONTEXT server = nullptr;
  if (Sspi([&] { return ::QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server); }) !=
          SEC_E_OK ||
      server == nullptr) {
    return false;
  }
  std::string encoded(reinterpret_cast<const char*>(server->pbCertEncoded), server->cbCertEncoded);
  std::string objection;
  bool verified = encoded == verifiedCertificate_ || trust_.Verify(server, hostName_, &objection);
  if (!verified) failure_ = "certificate verification failed: " + objection;
  ::CertFreeCertificateContext(server);
  if (verified) verifiedCertificate_ = encoded;
  return verified;
}

int SchannelSession::Send(const void* data, int length) {
  if (!ready_) return Fail(kTlsFailed);
  const char* next = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    ULONG chunk = std::min<ULONG>(static_cast<ULONG>(left), sizes_.cbMaximumMessage);
    record_.resize(sizes_.cbHeader + chunk + sizes_.cbTrailer);
    char* header = record_.data();
    std::memcpy(header + sizes_.cbHeader, next, chunk);
    SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
                            {chunk, SECBUFFER_DATA, header + sizes_.cbHeader},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, header + sizes_.cbHeader + chunk},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = Describe(buffers, 4);
    if (Sspi([&] { return ::EncryptMessage(&context_, 0, &desc, 0); }) != SEC_E_OK) return Fail(kTlsFailed);
    // The three parts lie end to end: the header is never shorter than
    // cbHeader, and only the trailer ends early.
    std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    if (SendAll(header, total) < 0) return -1;
    next += chunk;
    left -= static_cast<int>(chunk);
  }
  return length;
}

int SchannelSession::Deliver(void* buffer, int length) {
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), plain_.size() - plainOffset_);
  std::memcpy(buffer, plain_.data() + plainOffset_, count);
  plainOffset_ += count;
  if (plainOffset_ == plain_.size()) {
    plain_.clear();
    plainOffset_ = 0;
  }
  return static_cast<int>(count);
}

int SchannelSession::Recv(void* buffer, int length) {
  if (!plain_.empty()) return Deliver(buffer, length);
  if (peerClosed_) return 0;
  if (!ready_) return Fail(kTlsFailed);
  for (;;) {
    // wine reads a record's length from its header before it looks at the
    // input's size, so a record is handed over only once its header is here.
    if (pending_.size() >= kRecordHeader) {
      int consumed = DecryptRecord();
      if (consumed < 0) return -1;
      if (!plain_.empty()) return Deliver(buffer, length);
      if (peerClosed_) return 0;
      if (consumed > 0) continue;
    }
    int received = ReadMore(static_cast<int>(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer));
    if (received < 0) return -1;
    if (received == 0) return Fail(kTlsTruncated);
  }
}

// Decrypts the record at the front of pending_ into plain_. 1 when a record
// was consumed (its data, if any, now in plain_), 0 when more bytes are
// needed, -1 with the cause set.
int SchannelSession::DecryptRecord() {
  unsigned char recordType = static_cast<unsigned char>(pending_[0]);
  SecBuffer buffers[4] = {{static_cast<ULONG>(pending_.size()), SECBUFFER_DATA, pending_.data()},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc desc = Describe(buffers, 4);
  SECURITY_STATUS status = Sspi([&] { return ::DecryptMessage(&context_, &desc, 0, nullptr); });
  if (status == SEC_E_INCOMPLETE_MESSAGE) return 0;
  if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
    return Fail(kTlsFailed);
  }
  // The data lies inside pending_, and so does the extra tail: the data is
  // copied out before the tail moves to the front.
  const SecBuffer* data = FindBuffer(buffers, 4, SECBUFFER_DATA);
  const ULONG decrypted = data != nullptr ? data->cbBuffer : 0;
  if (decrypted > 0) {
    const char* bytes = static_cast<const char*>(data->pvBuffer);
    plain_.insert(plain_.end(), bytes, bytes + decrypted);
  }
  const SecBuffer* extra = FindBuffer(buffers, 4, SECBUFFER_EXTRA);
  std::size_t keep = extra != nullptr ? extra->cbBuffer : 0;
  pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(keep));
  // Windows reports the peer's close_notify as SEC_I_CONTEXT_EXPIRED; wine
  // decrypts it as an alert record with no data (any other alert fails it).
  if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && recordType == kAlertRecord && decrypted == 0)) {
    peerClosed_ = true;
    return 1;
  }
  if (status == SEC_I_RENEGOTIATE) {
    // The peer wants a new handshake (TLS 1.2), or sent a post-handshake
    // message (TLS 1.3, on Windows): the tail goes to the context. wine's
    // context makes no ClientHello for a HelloRequest, so there the records
    // that follow fail it with kTlsFailed; a session that failed here stays
    // failed.
    ready_ = false;
    int result = Negotiate(false);
    if (result != 0) return Fail(result);
    if (!NegotiatedCurrentVersion(&context_) ||
        Sspi([&] { return ::QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_); }) != SEC_E_OK ||
        !VerifyPeer()) {
      return Fail(kTlsFailed);
    }
    ready_ = true;
  }
  return 1;
}

}  // namespace

std::unique_ptr<TlsSession> NewTlsSession(TlsTransport& transport) {
  CredHandle credentials;
  if (!SharedCredentials(&credentials)) return nullptr;
  return std::unique_ptr<TlsSession>(new SchannelSession(transport, credentials));
}

}  // namespace ql::platform
