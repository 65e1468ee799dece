/*
 * Checks how a failed IKEv2 initiation is classified from the log lines charon streamed during it.
 * A table holds one account per row, with the failure kind expected and the single line that must
 * be named as the reason; one loop runs each through classifyIKEv2Failure and compares both
 * results.
 */
#include "vpnd/ikev2/IKEv2Attempt.h"

#include <gtest/gtest.h>

namespace vorka::vpnd {
namespace {

using netext::FailureKind;

// charon's account of failed initiations as it streams them, and what each tells.
TEST(IKEv2AttemptTest, CharonsAccountOfAFailedInitiationTellsItsKind) {
    // The accounts are mixed on purpose with lines that point elsewhere. The first row has "no
    // issuer certificate found" but also a received AUTHENTICATION_FAILED, and must count as a
    // refusal; in the second the AUTH_FAILED is one we generate, so the certificate is to blame.
    // The two timeouts end in the same line and differ in whether a packet was received, which
    // decides between peerNotResponding and other. The telling line need not be the last: "giving
    // up after 2 retransmits" is second of four.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        FailureKind kind;
        std::string telling;
    } rows[] = {
        {"the server refused the password",
         {"initiating IKE_SA vorka-0[1] to 10.231.0.1",
          "sending packet: from 10.231.0.2[500] to 10.231.0.1[500]",
          "no issuer certificate found for \"CN=10.231.0.1\"",
          "authentication of '10.231.0.1' with ECDSA_WITH_SHA256_DER successful",
          "received packet: from 10.231.0.1[4500] to 10.231.0.2[4500] (80 bytes)",
          "parsed IKE_AUTH response 5 [ N(AUTH_FAILED) ]", "received AUTHENTICATION_FAILED notify error",
          "establishing CHILD_SA 'vorka-0' failed"},
         FailureKind::authenticationRefused,
         "received AUTHENTICATION_FAILED notify error"},
        {"its certificate is from another CA (we tell it AUTHENTICATION_FAILED ourselves)",
         {"parsed IKE_AUTH response 1 [ IDr AUTH EAP/REQ/ID ]",
          "no issuer certificate found for \"CN=10.231.0.1\"",
          "signature validation failed, looking for another key",
          "generating INFORMATIONAL request 2 [ N(AUTH_FAILED) ]", "establishing CHILD_SA 'vorka-0' failed"},
         FailureKind::certificateNotTrusted,
         "signature validation failed, looking for another key"},
        {"no key for the server's identity at all",
         {"received end entity cert \"CN=10.231.0.9\"", "no trusted ECDSA public key found for '10.231.0.1'"},
         FailureKind::certificateNotTrusted,
         "no trusted ECDSA public key found for '10.231.0.1'"},
        {"charon gave up on a silent server",
         {"retransmit 2 of request with message ID 0", "giving up after 2 retransmits",
          "establishing IKE_SA failed, peer not responding", "establishing CHILD_SA 'vorka-0' failed"},
         FailureKind::peerNotResponding,
         "giving up after 2 retransmits"},
        {"out of time with nothing from the server",
         {"initiating IKE_SA vorka-0[1] to 10.231.0.9",
          "sending packet: from 10.231.0.2[500] to 10.231.0.9[500]",
          "CHILD_SA 'vorka-0' not established after 10000ms"},
         FailureKind::peerNotResponding,
         "CHILD_SA 'vorka-0' not established after 10000ms"},
        {"out of time while the server answers",
         {"received packet: from 10.231.0.1[500] to 10.231.0.2[500] (240 bytes)",
          "parsed IKE_SA_INIT response 0 [ SA KE No ]", "CHILD_SA 'vorka-0' not established after 10000ms"},
         FailureKind::other,
         "CHILD_SA 'vorka-0' not established after 10000ms"},
        {"anything else",
         {"no IKE config found for 10.231.0.2...10.231.0.1, sending NO_PROPOSAL_CHOSEN",
          "sending packet: from 10.231.0.2[500] to 10.231.0.1[500]"},
         FailureKind::other,
         "no IKE config found for 10.231.0.2...10.231.0.1, sending NO_PROPOSAL_CHOSEN"},
    };
    for (const auto& row : rows) {
        // Puts the row's name into a failure's output; the EXPECT checks let the remaining rows
        // run.
        SCOPED_TRACE(row.name);
        // Fresh for each row, so a call that writes nothing cannot pass on the previous row's
        // text.
        std::string telling;
        EXPECT_EQ(classifyIKEv2Failure(row.lines, &telling), row.kind);
        EXPECT_EQ(telling, row.telling);
    }
}

} // namespace
} // namespace vorka::vpnd
