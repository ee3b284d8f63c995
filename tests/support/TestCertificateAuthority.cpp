/*
 * Makes TLS material for tests with OpenSSL. It creates an authority certificate that signs
 * itself, a server certificate the authority signs for the default alt names, further
 * authority-signed server certificates on request, and self-signed ones. Certificates and keys
 * leave as PEM strings, and Issue reads the authority's PEM back to sign again. The constructor
 * also writes the authority certificate to a temporary file that stays on disk until the
 * destructor removes it. Without TLS support the constructor, Issue and SelfSigned throw.
 */
#include "support/TestCertificateAuthority.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <stdexcept>

#ifdef ARDELIO_TEST_TLS
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

namespace testsupport {

#ifdef ARDELIO_TEST_TLS
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed OpenSSL step into std::runtime_error naming that step.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestCertificateAuthority: cannot ") + what);
}

// Elliptic-curve P-256 by default; a 2048-bit RSA key only when the terms ask for one.
KeyPtr NewKey(CertificateTerms::KeyKind kind = CertificateTerms::KeyKind::EcP256) {
  KeyPtr key(kind == CertificateTerms::KeyKind::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"),
             EVP_PKEY_free);
  Check(key != nullptr, "make a key");
  return key;
}

// The context names issuer and subject so that values such as "hash" and "keyid:always" can be
// computed from their keys; the extension is freed here whether or not it was added.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added, "add a certificate extension");
}

// Signs `subjectKey` into a certificate; without `issuer` it signs itself.
CertificatePtr MakeCertificate(EVP_PKEY* subjectKey, const char* commonName, bool isAuthority,
                               X509* issuer, EVP_PKEY* issuerKey,
                               const CertificateTerms& terms = {}) {
  CertificatePtr certificate(X509_new(), X509_free);
  Check(certificate != nullptr, "make a certificate");
  X509* cert = certificate.get();
  // Eight random bytes with the top bit cleared give a positive serial, since ASN.1 integers are
  // signed.
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "draw a serial number");
  serial[0] &= 0x7f;
  BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet =
      serialNumber && BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert));
  BN_free(serialNumber);
  Check(serialSet, "set the serial number");
  // Version field 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  // Both bounds are seconds from now: the defaults of -3600 and seven days make a certificate
  // valid from an hour ago for a week.
  X509_gmtime_adj(X509_getm_notBefore(cert), terms.ValidFromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), terms.ValidUntilSeconds);
  X509_set_pubkey(cert, subjectKey);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // With no issuer the certificate is its own signer, so its issuer name equals its subject and
  // the authority key identifier refers to its own key.
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (isAuthority) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // An RSA key may also carry the key exchange of the older TLS 1.2 suites.
    AddExtension(cert, signer, NID_key_usage,
                 terms.Key == CertificateTerms::KeyKind::Rsa2048
                     ? "critical,digitalSignature,keyEncipherment"
                     : "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    // The alt names come from the terms; the constructor's server certificate uses the defaults,
    // localhost and 127.0.0.1.
    AddExtension(cert, signer, NID_subject_alt_name, terms.AltNames.c_str());
  }
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  // Signed with SHA-256 by the issuer's key, or by the subject key when it signs itself.
  Check(X509_sign(cert, issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0,
        "sign a certificate");
  return certificate;
}

// Writes through a memory BIO and copies its buffer into a string before the BIO is freed.
template <typename Write>
std::string ToPem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  Check(bio && write(bio.get()) == 1, "write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string CertificatePem(X509* certificate) {
  return ToPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string KeyPem(EVP_PKEY* key) {
  return ToPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

// Returns the raw pointer; each caller takes ownership by wrapping it.
template <typename Read>
auto FromPem(const std::string& pem, Read read) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Check(bio != nullptr, "read PEM");
  auto* value = read(bio.get());
  Check(value != nullptr, "read PEM");
  return value;
}

}  // namespace

// The live keys exist only inside this constructor, and only PEM copies are kept, so Issue reads
// the authority's certificate and key back from PEM.
TestCertificateAuthority::TestCertificateAuthority() {
  KeyPtr authorityKey = NewKey();
  CertificatePtr authority =
      MakeCertificate(authorityKey.get(), "Ardelio Test CA", true, nullptr, nullptr);
  KeyPtr serverKey = NewKey();
  CertificatePtr server =
      MakeCertificate(serverKey.get(), "localhost", false, authority.get(), authorityKey.get());
  server_ = {CertificatePem(server.get()), KeyPem(serverKey.get())};
  authority_ = {CertificatePem(authority.get()), KeyPem(authorityKey.get())};

  // QTemporaryFile replaces XXXXXX with a unique suffix; auto-remove is off so the file outlives
  // this object, and the destructor deletes it.
  QTemporaryFile file(QStringLiteral("%1/ardelio-test-ca-XXXXXX.pem").arg(QDir::tempPath()));
  file.setAutoRemove(false);
  const std::string pem = CertificatePem(authority.get());
  Check(file.open() && file.write(pem.data(), static_cast<qint64>(pem.size())) ==
                           static_cast<qint64>(pem.size()),
        "write the CA file");
  caFile_ = file.fileName();
}

TlsIdentity TestCertificateAuthority::Issue(const CertificateTerms& terms) const {
  CertificatePtr authority(
      FromPem(authority_.CertificatePem,
              [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); }),
      X509_free);
  KeyPtr authorityKey(
      FromPem(authority_.PrivateKeyPem,
              [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); }),
      EVP_PKEY_free);
  KeyPtr key = NewKey(terms.Key);
  CertificatePtr certificate =
      MakeCertificate(key.get(), "server", false, authority.get(), authorityKey.get(), terms);
  return {CertificatePem(certificate.get()), KeyPem(key.get())};
}

TlsIdentity TestCertificateAuthority::SelfSigned() {
  KeyPtr key = NewKey();
  // Signs itself with default terms, so it carries the default alt names but no authority vouches
  // for it.
  CertificatePtr certificate = MakeCertificate(key.get(), "localhost", false, nullptr, nullptr);
  return {CertificatePem(certificate.get()), KeyPem(key.get())};
}

#else

TestCertificateAuthority::TestCertificateAuthority() {
  throw std::runtime_error("TestCertificateAuthority: built without OpenSSL");
}

TlsIdentity TestCertificateAuthority::Issue(const CertificateTerms&) const {
  throw std::runtime_error("TestCertificateAuthority: built without OpenSSL");
}

TlsIdentity TestCertificateAuthority::SelfSigned() {
  throw std::runtime_error("TestCertificateAuthority: built without OpenSSL");
}

#endif

TestCertificateAuthority::~TestCertificateAuthority() {
  // Removes the CA file kept on disk since construction.
  if (!caFile_.isEmpty()) QFile::remove(caFile_);
}

}  // namespace testsupport
