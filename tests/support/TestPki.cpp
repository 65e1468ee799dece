/*
 * Makes a test CA and a server certificate with OpenSSL and leaves them as PEM files for a TLS
 * server and its client. The constructor generates a P-256 key for each, self-signs the CA, signs
 * the server certificate with the CA's key, then writes both certificates and the server's key.
 * The CA must come first, since the server certificate takes its issuer name, key identifier and
 * signature from it. The CA's key is not written, so nothing more can be signed once the
 * constructor returns.
 */
#include "tests/support/TestPki.h"
#include "tests/support/TempFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <stdlib.h>

namespace vorka::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, at the end because of the -1, so the extension made here is
    // still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCA,
              const std::string& names = {}) {
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the 8 bytes encode as a positive DER integer without an extra
    // leading zero.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so a slightly slow clock still accepts it, until 30 days (2,592,000
    // s) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // Without an issuer the certificate signs for itself. Its subject must already be set here,
    // because the issuer name is copied from it.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (isCA) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Hashed from the public key, so the key must be set before. The server certificate's
        // "keyid" extension is copied from this one.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, names.c_str());
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // The signature covers all the fields above, so it has to come last.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "write");
    bool ok =
        cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    // Closed before the result is checked, so a failed write does not leak the file when check()
    // throws.
    std::fclose(f);
    check(ok, "PEM");
}

} // namespace

TestPki::TestPki(const std::string& serverNames) {
    Key caKey = makeKey();
    Cert ca = makeCert(caKey.get(), "VORKA Test CA", nullptr, caKey.get(), true);
    Key serverKey = makeKey();
    Cert server = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false, serverNames);
    writePem(dir_ / "ca.pem", ca.get(), nullptr);
    writePem(dir_ / "server.pem", server.get(), nullptr);
    writePem(dir_ / "server.key", nullptr, serverKey.get());
}

TestPki::~TestPki() = default;

} // namespace vorka::test
