/*
 * Installs a server certificate and its password through Certificate into a real Secret Service
 * keyring, then checks the result from outside by counting keyring items by their attributes. The
 * fixture removes nothing from the keyring, so each test works under its own subID to keep its
 * counts apart from the others'. What Certificate prints goes to a string stream, which lets a
 * test require silence or an exact line.
 */
#include "vpncontrol/ikev2/Certificate.h"

#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringItems.h"
#include "tests/vpncontrol/ServerCertificate.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace vorka::vpncontrol;
using vorka::secrets::Bytes;
using vorka::test::countKeyringItems;

namespace {

// subID fills two neighbouring fields, so one string finds both the certificate by its label and
// the password by its account.
IKEv2Config line(const std::string& subID, const std::string& cert, const std::string& password = "s3cret") {
    return {"app.vorka.client", subID, subID, "198.51.100.4", "203.0.113.7", "access-7", password, cert};
}

Bytes bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

class CertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the variable's presence counts, not its value. A skip in SetUp also keeps the test
        // body from running, so the keyring is not touched.
        if (!std::getenv("VORKA_TEST_KEYRING"))
            GTEST_SKIP() << "needs a throwaway keyring: run through scripts/with-keyring";
    }
    int certificates(const char* label) {
        return countKeyringItems({{"kind", "certificate"}, {"label", label}});
    }
    int passwords(const char* account) {
        return countKeyringItems(
            {{"kind", "password"}, {"service", "app.vorka.client"}, {"account", account}});
    }

    vorka::secrets::SecretServiceStore store;
    std::ostringstream out;
};

} // namespace

TEST_F(CertificateTest, installingTwiceLeavesOneCertificateAndOnePassword) {
    Certificate certificate(false, store, out);
    certificate.setCertificate(line("sub-1", serverCertificatePEM, "first"));
    certificate.setCertificate(line("sub-1", serverCertificatePEM, "second"));

    EXPECT_EQ(certificates("sub-1"), 1);
    EXPECT_EQ(passwords("sub-1"), 1);
    auto stored = certificate.findCertificate("sub-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->der, line("sub-1", serverCertificatePEM).certificateData());

    auto reference = certificate.passwordReference("app.vorka.client", "sub-1");
    ASSERT_TRUE(reference.has_value());
    // The count alone would also pass if the first password had been kept; reading it back shows
    // that the second install replaced it.
    EXPECT_EQ(store.passwordForReference(*reference), bytes("second"));
    EXPECT_EQ(out.str(), "");
}

TEST_F(CertificateTest, certificateThatDoesNotDecodeStoresNothing) {
    std::string crlf = serverCertificatePEM;
    // The step of 2 passes the inserted "\r" and the "\n" it pushed along. In "A\nB\n" the first
    // hit is 1, the text becomes "A\r\nB\n" and the search resumes at 3; a step of 1 would find
    // the same newline forever.
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
        crlf.insert(at, "\r");
    const std::pair<const char*, std::string> cases[] = {
        {"carriage returns", crlf},
        {"base64 of no certificate", "TWFu"},
        {"certificate with trailing bytes", std::string(serverCertificatePEM) + "AAAA"},
    };
    Certificate certificate(true, store, out);
    for (const auto& [name, cert] : cases) {
        // A rejected certificate raises no error here; the caller first meets it below, when
        // passwordReference throws keychainGetPassword.
        EXPECT_NO_THROW(certificate.setCertificate(line("sub-2", cert))) << name;
        EXPECT_EQ(certificates("sub-2"), 0) << name;
        EXPECT_EQ(passwords("sub-2"), 0) << name;
        try {
            certificate.passwordReference("app.vorka.client", "sub-2");
            ADD_FAILURE() << name << ": a missing password gave a reference";
        } catch (const IKEv2Error& e) {
            EXPECT_EQ(e.errorCase(), IKEv2Error::Case::keychainGetPassword) << name;
        }
    }
    EXPECT_EQ(out.str(), "");

    // A password from an earlier install stays as it was.
    certificate.setPassword("app.vorka.client", "sub-2", "earlier");
    // The password "later" must not be written, because the certificate that comes with it is
    // rejected.
    certificate.setCertificate(line("sub-2", "TWFu", "later"));
    auto reference = certificate.passwordReference("app.vorka.client", "sub-2");
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(store.passwordForReference(*reference), bytes("earlier"));
}

TEST_F(CertificateTest, debugModePrintsTheInstalledCertificateOnce) {
    Certificate certificate(true, store, out);
    certificate.setCertificate(line("sub-3", serverCertificatePEM));
    EXPECT_EQ(out.str(), "[IKEv2] <cert s: /CN=203.0.113.7 i: /CN=203.0.113.7>\n");
}
