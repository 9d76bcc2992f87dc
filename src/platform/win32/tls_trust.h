// What a Schannel session trusts, and the check of the server's certificate
// against it. Schannel is told to leave validation to us
// (SCH_CRED_MANUAL_CRED_VALIDATION), so nothing is accepted until Verify has
// seen the whole chain, its dates, its use and its name.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace ql::platform::win32 {

class TlsTrust {
 public:
  TlsTrust() = default;
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  // The roots besides the system's: every PEM certificate in caFile. False
  // when the file cannot be read or holds no certificate that parses, with
  // the reason in *failure.
  bool LoadCaFile(const char* caFile, std::string* failure);

  // True when server (the certificate the peer presented, whose store holds
  // the intermediates it sent) chains to a system root or to one of caFile's,
  // is valid now for server authentication, and names hostName: a DNS name
  // through the SSL policy, an IP literal by its iPAddress entries. False
  // with what the check objected to, in words, in *failure.
  bool Verify(PCCERT_CONTEXT server, const std::string& hostName, std::string* failure) const;

 private:
  bool ChainPasses(HCERTCHAINENGINE engine, PCCERT_CONTEXT server, const std::wstring& dnsName,
                   std::string* failure) const;

  HCERTSTORE caStore_ = nullptr;
  HCERTCHAINENGINE caEngine_ = nullptr;
};

// The 4 or 16 address bytes of an IP literal (IPv6 without brackets) in out;
// false for anything else, which is then a DNS name.
bool ParseIpLiteral(const std::string& host, std::string* out);

// A host name as Schannel and crypt32 take it: UTF-16 from UTF-8 (host names
// reach the platform as ASCII, their IDN form).
std::wstring Widen(const std::string& text);

}  // namespace ql::platform::win32
