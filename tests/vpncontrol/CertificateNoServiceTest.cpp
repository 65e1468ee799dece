/*
 * Checks how certificate handling fails when the Secret Service cannot be reached. The session bus
 * address is pointed at a socket path that does not exist, then the same configuration is
 * installed twice, with debug output off and on. Errors must keep their own case for writing and
 * for reading, and the output stream must stay empty unless debugging is on.
 */
#include "vpncontrol/ikev2/Certificate.h"

#include "platform/secrets/SecretServiceStore.h"
#include "tests/vpncontrol/ServerCertificate.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

using namespace vorka::vpncontrol;

namespace {

// Returns the error's case after checking that its text still names the underlying reason. When
// nothing is thrown it records a failure and returns start, which no caller here expects.
IKEv2Error::Case caseOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const IKEv2Error& e) {
        EXPECT_NE(std::string(e.what()).find("Secret Service unavailable"), std::string::npos) << e.what();
        return e.errorCase();
    }
    ADD_FAILURE() << "no error";
    return IKEv2Error::Case::start;
}

} // namespace

// Without a keyring the password item cannot be written or read: the install fails with the
// keychain errors (the keyring's reason kept for the log), the certificate lookups stay quiet.
TEST(CertificateNoServiceTest, keychainErrorsWithoutSecretService) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorka-test-bus", 1);
    // Built after the address is set, so it cannot pick up a real session bus.
    vorka::secrets::SecretServiceStore store;
    IKEv2Config config{"app.vorka.client", "sub-1", "sub-1", "",
                       "203.0.113.7",      "id",    "pw",    serverCertificatePEM};

    std::ostringstream quiet;
    Certificate certificate(false, store, quiet);
    EXPECT_EQ(caseOf([&] { certificate.setCertificate(config); }), IKEv2Error::Case::keychainSetPassword);
    EXPECT_EQ(caseOf([&] { certificate.passwordReference("app.vorka.client", "sub-1"); }),
              IKEv2Error::Case::keychainGetPassword);
    EXPECT_EQ(certificate.findCertificate("sub-1"), std::nullopt);
    EXPECT_EQ(quiet.str(), "");

    std::ostringstream debug;
    Certificate debugging(true, store, debug);
    EXPECT_EQ(caseOf([&] { debugging.setCertificate(config); }), IKEv2Error::Case::keychainSetPassword);
    // rfind with position 0 can match at the very start alone, so this tests for a prefix.
    EXPECT_EQ(debug.str().rfind("[IKEv2] setCertificate error: Secret Service unavailable", 0), 0u)
        << debug.str();
}
