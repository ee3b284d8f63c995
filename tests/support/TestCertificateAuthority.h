#pragma once

#include <QString>

#include <string>

namespace testsupport {

// A certificate and its private key, both PEM, for a TLS server.
struct TlsIdentity {
  std::string CertificatePem;
  std::string PrivateKeyPem;
};

// A certificate authority made at run time, trusted by nobody but the clients
// a test points at CaFile(). It signs one server certificate for 127.0.0.1
// and localhost, and one for another name.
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
  // A server identity this authority signed for "other.example" only: a
  // client that checks the host name refuses it on 127.0.0.1.
  const TlsIdentity& OtherNameIdentity() const { return otherName_; }

  // An identity for 127.0.0.1 and localhost that signs itself: no client trusts it.
  static TlsIdentity SelfSigned();

 private:
  QString caFile_;
  TlsIdentity server_;
  TlsIdentity otherName_;
};

}  // namespace testsupport
