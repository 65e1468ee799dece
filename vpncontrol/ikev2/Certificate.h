#pragma once

#include "platform/secrets/KeychainStore.h"
#include "vpncontrol/ikev2/IKEv2Config.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace vorka::vpncontrol {

// A server certificate as kept in the keyring.
struct CertificateObject {
    secrets::Bytes der;
    std::optional<secrets::ItemReference> reference; // none when it could not be stored

    // Subject and issuer, for the debug log.
    std::string description() const;
};

// Installs the two keyring items an IKEv2 line needs: the server certificate (labelled with the
// line) and the access password (service bundle id, account line), and answers the password's
// reference, which the saved IKEv2 configuration names. Debug lines go to `out`.
class Certificate {
public:
    Certificate(bool isDebugMode, secrets::KeychainStore& store, std::ostream& out);

    // Throws IKEv2Error::keychainSetPassword. A certificate that does not decode stores nothing.
    void setCertificate(const IKEv2Config& config);
    // Throws IKEv2Error::keychainSetPassword.
    std::optional<secrets::ItemReference> setPassword(const std::string& service, const std::string& account,
                                                      const std::string& password);
    // Throws IKEv2Error::keychainGetPassword, also when there is no such item.
    std::optional<secrets::ItemReference> passwordReference(const std::string& service,
                                                            const std::string& account);

    std::optional<CertificateObject> findCertificate(const std::string& label);
    void deleteCertificate(const CertificateObject& certificate);
    // None when the bytes are no X.509 certificate.
    std::optional<CertificateObject> addCertificate(const secrets::Bytes& der, const std::string& label);

    bool isDebugMode() const { return isDebugMode_; }

private:
    bool isDebugMode_;
    secrets::KeychainStore& store_;
    std::ostream& out_;
};

} // namespace vorka::vpncontrol
