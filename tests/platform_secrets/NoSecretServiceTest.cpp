/*
 * Points the session bus address at a socket that does not exist, then makes each call in a table
 * on one store and expects the same error code and message text from all of them.
 */
#include "platform/secrets/SecretServiceStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace vorka::secrets;

// No session bus at all (a headless login, a broken session): every call fails with the same clear
// error and nothing is written anywhere else.
TEST(NoSecretServiceTest, everyCallFailsAsUnavailable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorka-test-bus", 1);
    // Built after the address is set and outside the try block below, so constructing the store
    // without a bus must not throw; the failure belongs to the calls.
    SecretServiceStore store;
    const PasswordKey key{"app.vorka.client", "line-1"};
    const ItemReference reference{'/', 'x'};
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"setPassword",
         [&] {
             store.setPassword(key, {1, 2, 3});
         }},
        {"password", [&] { store.password(key); }},
        {"passwordReference", [&] { store.passwordReference(key); }},
        {"passwordForReference", [&] { store.passwordForReference(reference); }},
        {"deletePassword", [&] { store.deletePassword(key); }},
        {"findCertificate", [&] { store.findCertificate("line-1"); }},
        {"addCertificate", [&] { store.addCertificate("line-1", {0x30}); }},
        {"deleteItem", [&] { store.deleteItem(reference); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " did not throw";
        } catch (const KeychainError& e) {
            // Only KeychainError is caught here, so an exception of another type escapes the loop
            // and fails the test.
            EXPECT_EQ(e.code(), KeychainError::Code::unavailable) << name;
            EXPECT_NE(std::string(e.what()).find("Secret Service unavailable"), std::string::npos)
                << e.what();
        }
    }
}
