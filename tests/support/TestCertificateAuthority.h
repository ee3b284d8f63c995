#pragma once

#include <QString>

#include <string>

namespace testsupport {

// A certificate and its private key, both PEM, for a TLS server.
struct TlsIdentity {
  std::string CertificatePem;
  std::string PrivateKeyPem;
};

// What a server certificate says of itself.
struct CertificateTerms {
  enum class KeyKind { EcP256, Rsa2048 };
  std::string AltNames = "DNS:localhost,IP:127.0.0.1";
  KeyKind Key = KeyKind::EcP256;
  long ValidFromSeconds = -3600;  // from now
  long ValidUntilSeconds = 7 * 24 * 3600;
};

// A certificate authority made at run time, trusted by nobody but the clients
// a test points at CaFile(). It signs one server certificate for 127.0.0.1
// and localhost, and others on demand.
class TestCertificateAuthority {
 public:
  TestCertificateAuthority();  // throws std::runtime_error when OpenSSL fails
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // A temporary PEM file holding the authority's certificate; removed with it.
  QString CaFile() const { return caFile_; }
  // The server identity for 127.0.0.1 and localhost that this authority signed.
  const TlsIdentity& ServerIdentity() const { return server_; }
  // Another server identity this authority signs.
  TlsIdentity Issue(const CertificateTerms& terms) const;

  // An identity for 127.0.0.1 and localhost that signs itself: no client trusts it.
  static TlsIdentity SelfSigned();

 private:
  QString caFile_;
  TlsIdentity authority_;
  TlsIdentity server_;
};

}  // namespace testsupport
