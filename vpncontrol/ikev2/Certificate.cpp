/*
 * Keeps a line's server certificate and access password in the keyring. setCertificate runs the
 * whole install: it decodes the PEM text, removes the certificate held under the line's label,
 * adds the new one and then writes the password. The password's reference can be fetched
 * afterwards through passwordReference. A failed password write or lookup is thrown as IKEv2Error,
 * while certificate failures end in an empty result or a debug line.
 */
#include "vpncontrol/ikev2/Certificate.h"

#include "vpncontrol/ikev2/IKEv2Error.h"

#include <openssl/x509.h>

#include <memory>
#include <ostream>

namespace vorka::vpncontrol {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A whole DER certificate and nothing after it.
X509Ptr parse(const secrets::Bytes& der) {
    const unsigned char* p = der.data();
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 moves p past what it read, so p short of the end means trailing bytes: an 800-byte
    // certificate in an 801-byte buffer is refused.
    if (x509 && p != der.data() + der.size()) x509.reset();
    return x509;
}

std::string nameText(const X509_NAME* name) {
    // Room for 255 characters and the terminating zero; X509_NAME_oneline cuts a longer name.
    char buffer[256];
    X509_NAME_oneline(name, buffer, sizeof buffer);
    return buffer;
}

} // namespace

std::string CertificateObject::description() const {
    X509Ptr x509 = parse(der);
    if (!x509) return "<cert invalid>";
    return "<cert s: " + nameText(X509_get_subject_name(x509.get())) +
           " i: " + nameText(X509_get_issuer_name(x509.get())) + ">";
}

Certificate::Certificate(bool isDebugMode, secrets::KeychainStore& store, std::ostream& out)
    : isDebugMode_(isDebugMode), store_(store), out_(out) {}

void Certificate::setCertificate(const IKEv2Config& config) {
    auto der = config.certificateData();
    if (!der) return;
    // Removed first so that the add does not meet the old entry under the same label; a failed
    // removal does not stop the install.
    if (auto old = findCertificate(config.subID)) deleteCertificate(*old);
    auto certificate = addCertificate(*der, config.subID);
    // Empty only when the bytes are no certificate; one that parsed but could not be stored still
    // comes back, so the password is written all the same.
    if (!certificate) return;
    auto reference = setPassword(config.bundleID, config.subID, config.accessPW);
    if (reference && isDebugMode_) out_ << "[IKEv2] " << certificate->description() << '\n';
}

std::optional<secrets::ItemReference> Certificate::setPassword(const std::string& service,
                                                               const std::string& account,
                                                               const std::string& password) {
    const secrets::PasswordKey key{service, account};
    try {
        store_.deletePassword(key);
    } catch (const secrets::KeychainError&) {
        // The add below reports a keyring that cannot be used.
    }
    try {
        store_.setPassword(key, secrets::Bytes(password.begin(), password.end()));
    } catch (const secrets::KeychainError& e) {
        throw IKEv2Error::keychainSetPassword(e.what());
    }
    try {
        return store_.passwordReference(key);
    } catch (const secrets::KeychainError&) {
        // The password is stored by now; only its reference could not be read, and the caller gets
        // none instead of an error.
        return std::nullopt;
    }
}

std::optional<secrets::ItemReference> Certificate::passwordReference(const std::string& service,
                                                                     const std::string& account) {
    std::optional<secrets::ItemReference> reference;
    try {
        reference = store_.passwordReference({service, account});
    } catch (const secrets::KeychainError& e) {
        throw IKEv2Error::keychainGetPassword(e.what());
    }
    if (!reference) throw IKEv2Error::keychainGetPassword("no such item");
    return reference;
}

std::optional<CertificateObject> Certificate::findCertificate(const std::string& label) {
    try {
        auto stored = store_.findCertificate(label);
        if (!stored) return std::nullopt;
        return CertificateObject{std::move(stored->der), std::move(stored->reference)};
    } catch (const secrets::KeychainError&) {
        // A keyring failure looks the same as no entry, so setCertificate just goes on to the add.
        return std::nullopt;
    }
}

void Certificate::deleteCertificate(const CertificateObject& certificate) {
    std::string failure;
    if (!certificate.reference) {
        failure = "not stored";
    } else {
        try {
            if (!store_.deleteItem(*certificate.reference)) failure = "no such item";
        } catch (const secrets::KeychainError& e) {
            failure = e.what();
        }
    }
    // Outside debug mode a failed deletion leaves no trace.
    if (!failure.empty() && isDebugMode_) out_ << "[IKEv2] deleteCertificate error: " << failure << '\n';
}

std::optional<CertificateObject> Certificate::addCertificate(const secrets::Bytes& der,
                                                             const std::string& label) {
    if (!parse(der)) return std::nullopt;
    // The reference stays empty when the add throws, which deleteCertificate would report as "not
    // stored".
    CertificateObject certificate{der, std::nullopt};
    try {
        certificate.reference = store_.addCertificate(label, der);
    } catch (const secrets::KeychainError& e) {
        if (isDebugMode_) out_ << "[IKEv2] setCertificate error: " << e.what() << '\n';
    }
    return certificate;
}

} // namespace vorka::vpncontrol
