/*
 * Checks the text side of openvpn's management interface with fixed strings, without a socket or a
 * running openvpn. Incoming lines are first split into a kind and a body, and the body then goes
 * to the reader for that kind: states, log text or password requests. State names turn into the
 * adapter's event numbers, and password requests turn into either commands to send back or a
 * failure with a code. Quoting underlies those commands, since a user name or password may hold
 * blanks, quotes and backslashes.
 */
#include "tunnel/openvpn/ManagementProtocol.h"

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <gtest/gtest.h>

using namespace vorka::tunnel;

TEST(ManagementProtocol, QuotesArgumentsSoTheyStayOneArgument) {
    EXPECT_EQ(management::quote("plain"), "\"plain\"");
    EXPECT_EQ(management::quote("pa\"ss\\word 1"), "\"pa\\\"ss\\\\word 1\"");
    // A backslash and a quote each gain a backslash of their own: these two characters become
    // four, six with the enclosing quotes.
    EXPECT_EQ(management::quote("\\\""), "\"\\\\\\\"\"");
    // An empty argument still yields a pair of quotes; with nothing written, the command would be
    // one argument short.
    EXPECT_EQ(management::quote(""), "\"\"");
}

TEST(ManagementProtocol, ReadsNotificationsStatesAndLogLines) {
    auto state =
        management::parseNotification(">STATE:1797259265,CONNECTED,SUCCESS,10.201.0.2,10.200.0.1,1194,,");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, "STATE");
    auto parsed = management::parseState(state->body);
    EXPECT_EQ(parsed.name, "CONNECTED");
    EXPECT_EQ(parsed.description, "SUCCESS");
    // A reply to a command has no leading '>', which is what sets notifications apart.
    EXPECT_FALSE(management::parseNotification("SUCCESS: hold release succeeded"));

    auto log = management::parseNotification(">LOG:1797259246,I,TUN/TAP device tun0 opened, fine");
    ASSERT_TRUE(log);
    // Only the first two commas, after the time and the flags, separate fields. The comma before
    // "fine" belongs to the message and must survive.
    EXPECT_EQ(management::parseLogText(log->body), "TUN/TAP device tun0 opened, fine");

    // The reply is found behind a timestamp and other words, and comes back without the PUSH_REPLY
    // word and the closing quote.
    EXPECT_EQ(
        management::pushReplyOf("2026-12-14 PUSH: Received control message: 'PUSH_REPLY,redirect-gateway "
                                "def1,ping 2'"),
        "redirect-gateway def1,ping 2");
    EXPECT_FALSE(management::pushReplyOf("PUSH: Received control message: 'AUTH_FAILED'"));
}

// A name not in the mapping gives the unknown event, while EXITING gives no event at all; callers
// have to keep the two apart.
TEST(ManagementProtocol, MapsStatesToEventNumbers) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"CONNECTED", adapter_event::connected},
        {"DISCONNECTED", adapter_event::disconnected},
        {"RECONNECTING", adapter_event::reconnecting},
        {"TCP_CONNECT", adapter_event::connecting},
        {"CONNECTING", adapter_event::connecting},
        {"ADD_ROUTES", adapter_event::addRoutes},
        {"WAIT", adapter_event::wait},
        {"AUTH", adapter_event::connecting},
        {"GET_CONFIG", adapter_event::getConfig},
        {"ASSIGN_IP", adapter_event::assignIP},
        {"RESOLVE", adapter_event::resolve},
        {"AUTH_PENDING", adapter_event::authPending},
        {"SOMETHING_NEW", adapter_event::unknown},
        {"EXITING", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(management::eventOfState(name), number) << name;
}

// What openvpn asks for gets the matching answer, each argument quoted; what cannot be answered, and
// a refusal, is the session's error.
TEST(ManagementProtocol, AnswersPasswordRequests) {
    const management::Login login{"amy \"01\"", "pass word"};
    // Each row is a request, the credentials at hand and the expected outcome. A key password with
    // a line feed is refused rather than quoted, because the interface reads one command per line
    // and the rest would become a command of its own. A rejected login leaves the session going,
    // but a rejected private key password ends it.
    const struct {
        const char* body;
        std::optional<management::Login> login;
        std::optional<std::string> keyPassword;
        std::vector<std::string> commands;
        const char* code; // null: no error
        bool ends;
    } cases[] = {
        {"Need 'Auth' username/password",
         login,
         std::nullopt,
         {"username \"Auth\" \"amy \\\"01\\\"\"", "password \"Auth\" \"pass word\""},
         nullptr,
         false},
        {"Need 'Auth' username/password", std::nullopt, std::nullopt, {}, "NEED_CREDS", true},
        {"Need 'Private Key' password",
         login,
         "k\"ey",
         {"password \"Private Key\" \"k\\\"ey\""},
         nullptr,
         false},
        {"Need 'Private Key' password", login, std::nullopt, {}, "PRIVATE_KEY_PASSWORD", true},
        {"Need 'Private Key' password", login, "key\nsignal SIGTERM", {}, "PRIVATE_KEY_PASSWORD", true},
        {"Need 'HTTP Proxy' username/password", login, "key", {}, "NEED_CREDS", true},
        {"Verification Failed: 'Auth'", login, std::nullopt, {}, "AUTH_FAILED", false},
        {"Verification Failed: 'Private Key'", login, "key", {}, "PASSWORD_VERIFICATION_FAILED", true},
        {"Auth-Token:abc", login, std::nullopt, {}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = management::answerPassword(c.body, c.login, c.keyPassword);
        EXPECT_EQ(answer.commands, c.commands);
        // Fatal on a mismatch, because the lines below dereference the failure.
        ASSERT_EQ(answer.failure.has_value(), c.code != nullptr);
        // Without a failure there is nothing more to compare, so `ends` is not read in rows whose
        // code is null.
        if (!c.code) continue;
        EXPECT_EQ(answer.failure->code, c.code);
        EXPECT_EQ(answer.failure->endsSession, c.ends);
        EXPECT_FALSE(answer.failure->description.empty());
    }
}
