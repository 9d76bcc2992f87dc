// crypt32: the caFile's certificates in a memory store, chains built against
// the system's roots or against that store alone, and the SSL policy.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/tls_trust.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ql::platform::win32 {
namespace {

// SSL_EXTRA_CERT_CHAIN_POLICY_PARA's flag to skip the name check, which the
// SDK declares only in the HTTP client headers.
constexpr DWORD kIgnoreCommonName = 0x00001000;
constexpr char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemEnd[] = "-----END CERTIFICATE-----";

bool ReadWholeFile(const char* path, std::string* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// One PEM block, armour included, decoded and added to store.
bool AddPemCertificate(HCERTSTORE store, const std::string& block) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
    return false;
  }
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr)) {
    return false;
  }
  PCCERT_CONTEXT certificate = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  if (certificate == nullptr) return false;
  BOOL added = ::CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_USE_EXISTING, nullptr);
  ::CertFreeCertificateContext(certificate);
  return added != FALSE;
}

// An engine whose only roots are store's. Windows 8 and later know the
// configuration with dwExclusiveFlags; wine 8 refuses that size and takes the
// one that ends at hExclusiveTrustedPeople (Windows 7's), so both are tried.
// Nothing is fetched for such a chain: the file is the whole of its trust.
HCERTCHAINENGINE ExclusiveEngine(HCERTSTORE store) {
  for (DWORD size :
       {DWORD(sizeof(CERT_CHAIN_ENGINE_CONFIG)), DWORD(offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags))}) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = size;
    config.hExclusiveRoot = store;
    config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
    HCERTCHAINENGINE engine = nullptr;
    if (::CertCreateCertificateChainEngine(&config, &engine)) return engine;
  }
  return nullptr;
}

// wine's SSL policy never matches an IP literal, even one the certificate
// lists, so an address is compared here with the iPAddress entries, and only
// with them: a common name never names an address.
bool HasIpAddress(PCCERT_CONTEXT certificate, const std::string& address) {
  const CERT_INFO* info = certificate->pCertInfo;
  PCERT_EXTENSION extension = ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::string(reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData) == address;
  }
  ::LocalFree(names);
  return found;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

// The first of the chain's errors a person can act on, the dates first: an
// expired certificate from an unknown issuer is expired whoever trusts it.
std::string DescribeChainStatus(DWORD status) {
  if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return "certificate has expired or is not yet valid";
  if ((status & CERT_TRUST_IS_REVOKED) != 0) return "certificate has been revoked";
  if ((status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) return "certificate signature is not valid";
  if ((status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) return "unknown issuer";
  if ((status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) return "certificate is not for server authentication";
  return "certificate chain not trusted (trust status " + Hex(status) + ")";
}

std::string DescribePolicyError(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return "the certificate names another host";
    case static_cast<DWORD>(CERT_E_EXPIRED): return "certificate has expired or is not yet valid";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING): return "unknown issuer";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return "certificate is not for server authentication";
    case static_cast<DWORD>(CRYPT_E_REVOKED): return "certificate has been revoked";
    default: return "certificate refused by the SSL policy (" + Hex(error) + ")";
  }
}

}  // namespace

TlsTrust::~TlsTrust() {
  if (caEngine_ != nullptr) ::CertFreeCertificateChainEngine(caEngine_);
  if (caStore_ != nullptr) ::CertCloseStore(caStore_, 0);
}

bool TlsTrust::LoadCaFile(const char* caFile, std::string* failure) {
  std::string text;
  if (!ReadWholeFile(caFile, &text)) {
    *failure = std::string("cannot read caFile ") + caFile;
    return false;
  }
  *failure = std::string("caFile ") + caFile + " holds no certificate that can be read";
  caStore_ = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (caStore_ == nullptr) return false;
  int count = 0;
  for (std::size_t begin = text.find(kPemBegin); begin != std::string::npos; begin = text.find(kPemBegin, begin)) {
    std::size_t end = text.find(kPemEnd, begin);
    if (end == std::string::npos) return false;
    end += sizeof kPemEnd - 1;
    if (!AddPemCertificate(caStore_, text.substr(begin, end - begin))) return false;
    ++count;
    begin = end;
  }
  if (count == 0) return false;
  caEngine_ = ExclusiveEngine(caStore_);
  if (caEngine_ == nullptr) return false;
  failure->clear();
  return true;
}

// The chain's own status is read as well as the policy's verdict: wine's SSL
// policy passes a chain that stops short of any root.
bool TlsTrust::ChainPasses(HCERTCHAINENGINE engine, PCCERT_CONTEXT server, const std::wstring& dnsName,
                           std::string* failure) const {
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(engine, server, nullptr, server->hCertStore, &para, 0, nullptr, &chain)) {
    *failure = "the certificate's chain cannot be built";
    return false;
  }
  bool passes = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
  if (!passes) *failure = DescribeChainStatus(chain->TrustStatus.dwErrorStatus);
  if (passes) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = dnsName.empty() ? kIgnoreCommonName : 0;
    ssl.pwszServerName = dnsName.empty() ? nullptr : const_cast<wchar_t*>(dnsName.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    passes = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
    if (!passes) *failure = DescribePolicyError(status.dwError);
  }
  ::CertFreeCertificateChain(chain);
  return passes;
}

bool TlsTrust::Verify(PCCERT_CONTEXT server, const std::string& hostName, std::string* failure) const {
  std::string address;
  bool isAddress = ParseIpLiteral(hostName, &address);
  std::wstring dnsName = isAddress ? std::wstring() : Widen(hostName);
  if (!isAddress && dnsName.empty()) {
    *failure = "the host name cannot be checked against a certificate";
    return false;
  }
  // Where a caFile is given its verdict is the one reported: it is the
  // trust the host asked for.
  std::string systemFailure;
  bool chained = (caEngine_ != nullptr && ChainPasses(caEngine_, server, dnsName, failure)) ||
                 ChainPasses(HCCE_CURRENT_USER, server, dnsName, &systemFailure);
  if (!chained) {
    if (caEngine_ == nullptr) *failure = systemFailure;
    return false;
  }
  if (isAddress && !HasIpAddress(server, address)) {
    *failure = "the certificate does not name the address " + hostName;
    return false;
  }
  return true;
}

std::wstring Widen(const std::string& text) {
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

bool ParseIpLiteral(const std::string& host, std::string* out) {
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) {
    out->assign(reinterpret_cast<char*>(bytes), 4);
    return true;
  }
  if (::inet_pton(AF_INET6, host.c_str(), bytes) == 1) {
    out->assign(reinterpret_cast<char*>(bytes), 16);
    return true;
  }
  return false;
}

}  // namespace ql::platform::win32
