/*
 * Runs the secret store against a real keyring and checks that passwords and certificates are
 * found, replaced and deleted one by one. Items are addressed by service and account, by
 * certificate label, or by the opaque reference the store hands out, and the tests cross these
 * ways to see that they agree. Counting the keyring's items directly shows duplicates that a
 * lookup through the store could hide.
 */
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringItems.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vorka::secrets;

namespace {

class SecretServiceStoreTest : public ::testing::Test {
protected:
    // Skipping here also skips the test's body, so without the variable no test writes to the
    // user's own keyring. The store is a member and is constructed before this runs.
    void SetUp() override {
        if (!std::getenv("VORKA_TEST_KEYRING"))
            GTEST_SKIP() << "needs a throwaway keyring: run through scripts/with-keyring";
    }
    SecretServiceStore store;
};

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST_F(SecretServiceStoreTest, binarySecretRoundTripsAndIsReplacedInPlace) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 37 + 200); // 0x00 and 0xff included
    // The formula gives 129 here (5 * 37 + 200 = 385, less 256). A zero with more bytes after it
    // shows that the secret is not cut off as a C string would be.
    key[5] = 0;
    const PasswordKey item{"app.vorka.client.cryption", ""};

    store.setPassword(item, key);
    EXPECT_EQ(store.password(item), key);

    // Shorter than the 32 bytes before it, so any remainder of the old secret would show.
    store.setPassword(item, bytesOf("second"));
    EXPECT_EQ(store.password(item), bytesOf("second"));
    EXPECT_EQ(vorka::test::countKeyringItems({{"service", "app.vorka.client.cryption"}}), 1);

    EXPECT_TRUE(store.deletePassword(item));
    EXPECT_EQ(store.password(item), std::nullopt);
    // Deleting what is already gone returns false and does not throw.
    EXPECT_FALSE(store.deletePassword(item));
}

TEST_F(SecretServiceStoreTest, serviceAndAccountNameOneItemExactly) {
    // Three keys share a service, and one of them has an empty account. That must match only the
    // item with an empty account, not every item of the service.
    const PasswordKey keys[] = {{"app.vorka.client", ""},
                                {"app.vorka.client", "line-1"},
                                {"app.vorka.client", "line-2"},
                                {"VORKA.token", ""}};
    for (const auto& k : keys)
        store.setPassword(k, bytesOf(k.service + "/" + k.account));
    store.addCertificate("line-1", bytesOf("der"));

    for (const auto& k : keys)
        EXPECT_EQ(store.password(k), bytesOf(k.service + "/" + k.account)) << k.account;
    // The beginning of a stored service name is not a match; the whole name has to be equal.
    EXPECT_EQ(store.password({"app.vorka", ""}), std::nullopt);
    EXPECT_EQ(store.password({"app.vorka.client", "line-3"}), std::nullopt);
    EXPECT_EQ(store.passwordReference({"app.vorka.client", "line-3"}), std::nullopt);

    // Deleting one leaves its neighbours with the same service.
    EXPECT_TRUE(store.deletePassword({"app.vorka.client", "line-1"}));
    EXPECT_EQ(store.password({"app.vorka.client", ""}), bytesOf("app.vorka.client/"));
    EXPECT_EQ(store.password({"app.vorka.client", "line-2"}), bytesOf("app.vorka.client/line-2"));
    EXPECT_TRUE(store.findCertificate("line-1").has_value());
}

TEST_F(SecretServiceStoreTest, referenceFindsItsItemUntilItIsRemoved) {
    const PasswordKey item{"app.vorka.client", "line-1"};
    store.setPassword(item, bytesOf("pw"));
    store.setPassword({"app.vorka.client", "line-2"}, bytesOf("other"));
    auto reference = store.passwordReference(item);
    ASSERT_TRUE(reference.has_value());
    EXPECT_FALSE(reference->empty());
    EXPECT_EQ(store.passwordForReference(*reference), bytesOf("pw"));

    EXPECT_TRUE(store.deleteItem(*reference));
    EXPECT_EQ(store.password(item), std::nullopt);
    // A reference outlives its item: using it afterwards gives nullopt, and deleting by it gives
    // false, with no exception.
    EXPECT_EQ(store.passwordForReference(*reference), std::nullopt);
    EXPECT_FALSE(store.deleteItem(*reference));
    EXPECT_EQ(store.password({"app.vorka.client", "line-2"}), bytesOf("other"));
    EXPECT_EQ(store.passwordForReference(bytesOf("/not/an/item")), std::nullopt);
}

TEST_F(SecretServiceStoreTest, certificateIsOneItemPerLabel) {
    // The keyring must hold no certificate for line-1 when this test starts.
    EXPECT_EQ(store.findCertificate("line-1"), std::nullopt);
    Bytes first{0x30, 0x82, 0x00, 0x01};
    Bytes second{0x30, 0x03, 0x02, 0x01, 0x00};
    store.addCertificate("line-1", first);
    // Adding under a label already in use replaces the certificate, and the reference returned by
    // this last call is the one the lookup must give.
    auto reference = store.addCertificate("line-1", second);
    store.addCertificate("line-2", first);

    auto found = store.findCertificate("line-1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->der, second);
    EXPECT_EQ(found->reference, reference);
    EXPECT_EQ(vorka::test::countKeyringItems({{"kind", "certificate"}, {"label", "line-1"}}), 1);
    // A certificate is not a password.
    EXPECT_EQ(store.passwordForReference(reference), std::nullopt);

    EXPECT_TRUE(store.deleteItem(reference));
    EXPECT_EQ(store.findCertificate("line-1"), std::nullopt);
    EXPECT_TRUE(store.findCertificate("line-2").has_value());
}
