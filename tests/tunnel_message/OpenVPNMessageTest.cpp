/*
 * Pins the JSON that the app and the tunnel provider exchange: requests as bare strings, answers
 * as objects with one member named after the case. Encoding is compared with exact text, and
 * decoding is checked by turning the decoded answer, or the error it raised, into a string. That
 * string form lets one table hold both accepted and refused inputs. A change that breaks a table
 * here changes the wire format, which both ends must share.
 */
#include "tunnel/message/OpenVPNMessage.h"

#include <gtest/gtest.h>

using namespace vorka;
using namespace vorka::tunnel;
using R = OpenVPNMessageResponse;

namespace {

// The password holds a quote and the certificate holds newlines, so the round trip also covers
// JSON escaping.
api::ConnectModel sampleInfo() {
    api::ConnectModel m;
    m.publicIP = "203.0.113.7";
    m.serverIP = "198.51.100.1";
    m.accessID = "user-1";
    m.accessPassword = "pw\"1";
    m.cert = "client\ndev tun\n";
    return m;
}

// A comparable rendering of an answer.
std::string shape(const R& r) {
    // The kind comes first, then the payload of the one case that matches; cases without a payload
    // give the name alone. connecting(restart, 0) becomes "connecting restart 0".
    std::string out(api::rawValue(r.kind()));
    if (auto c = r.as<R::Connecting>())
        out += " " + std::string(api::rawValue(c->step)) + " " + std::to_string(c->count);
    if (auto c = r.as<R::Reassarting>()) out += " " + std::to_string(c->count);
    // The message is quoted so that an empty one still shows, as ''.
    if (auto e = r.as<R::Error>())
        out += " " + std::string(api::rawValue(e->error.kind())) + " '" + e->error.message() + "'";
    if (auto i = r.as<R::ConnectInfo>())
        out += " " + i->info.publicIP + "|" + i->info.serverIP + "|" + i->info.accessID + "|" +
               i->info.accessPassword + "|" + i->info.cert;
    return out;
}

// Never throws for a standard exception: each outcome becomes text with its own prefix, so a test
// can compare it or just look for "decoded as". An input that decodes when it should not therefore
// shows what it was taken for.
std::string decodeFailure(std::string_view bytes) {
    try {
        return "decoded as " + shape(decodeResponse(bytes));
    } catch (const api::DecodingError& e) {
        // Only a type mismatch gets its own prefix; other decoding errors share "other: " with the
        // remaining exceptions.
        return (e.kind() == api::DecodingError::Kind::typeMismatch ? "type mismatch: " : "other: ") +
               std::string(e.what());
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

} // namespace

TEST(OpenVPNMessage, RequestsAreBareJsonStrings) {
    const std::pair<OpenVPNMessageRequest, std::string> cases[] = {
        {OpenVPNMessageRequest::status, "\"status\""},
        {OpenVPNMessageRequest::resume, "\"resume\""},
        {OpenVPNMessageRequest::pause, "\"pause\""},
        {OpenVPNMessageRequest::connectInfo, "\"connectInfo\""},
        {OpenVPNMessageRequest::kill, "\"kill\""},
    };
    for (const auto& [request, wire] : cases) {
        EXPECT_EQ(encodeRequest(request), wire);
        EXPECT_EQ(decodeRequest(wire), request);
    }
    // Six letters and two quotes.
    EXPECT_EQ(encodeRequest(OpenVPNMessageRequest::status).size(), 8u);
    // JSON whitespace around the string is accepted.
    EXPECT_EQ(decodeRequest(" \"kill\"\n"), OpenVPNMessageRequest::kill);
    // Refused are a missing pair of quotes, a wrong letter case, an unknown name, the object form
    // that answers use, an array, empty input and null. Any exception will do.
    for (std::string_view bad :
         {"status", "\"Status\"", "\"reset\"", "{\"status\":{}}", "[\"status\"]", "", "null"})
        EXPECT_ANY_THROW(decodeRequest(bad)) << bad;
}

TEST(OpenVPNMessage, AnswersHaveExactlyOneCaseMember) {
    const struct {
        R response;
        std::string wire;
    } cases[] = {
        {R::connecting(OpenVPNConnectState::restart, 0), R"({"connecting":{"step":"restart","count":0}})"},
        {R::connecting(OpenVPNConnectState::done, 3), R"({"connecting":{"step":"done","count":3}})"},
        {R::reassarting(2), R"({"reassarting":{"count":2}})"},
        {R::error(OpenVPNConnectError::moduleError("TLS failed")),
         R"({"error":{"error":{"moduleError":{"message":"TLS failed"}}}})"},
        {R::error(OpenVPNConnectError::moduleError("")),
         R"({"error":{"error":{"moduleError":{"message":""}}}})"},
        {R::error(OpenVPNConnectError(OpenVPNConnectError::Case::notFoundConnectInfo)),
         R"({"error":{"error":{"notFoundConnectInfo":{}}}})"},
        {R::connectInfo(sampleInfo()),
         R"({"connectInfo":{"info":{"pip":"203.0.113.7","sip":"198.51.100.1","aid":"user-1","apw":"pw\"1","cert":"client\ndev tun\n"}}})"},
        {R::idle(), R"({"idle":{}})"},
        {R::disconnected(), R"({"disconnected":{}})"},
        {R::stop(), R"({"stop":{}})"},
    };
    for (const auto& c : cases) {
        // Compared as text, so the order of members and the absence of spaces count too: "step"
        // before "count", "pip" first in the connection data.
        EXPECT_EQ(encodeResponse(c.response), c.wire);
        // Decoding the fixed text, not the encoder's output, keeps a mistake made alike in both
        // directions from passing.
        EXPECT_EQ(shape(decodeResponse(c.wire)), shape(c.response)) << c.wire;
    }
}

TEST(OpenVPNMessage, DecodingAnswersToleratesExtrasAndRefusesEverythingElse) {
    // The message expected when the number of known case names in an object is not one, whether
    // none or several.
    const std::string oneKey = "type mismatch: Invalid number of keys found, expected one.";
    // The count is of known names only: "idle" beside "status" is one, "idle" beside "stop" is
    // two. "reasserting" counts as none, because the name on the wire is spelled "reassarting".
    // The same rule holds one level down, for the error inside an "error" answer.
    const std::pair<std::string, std::string> cases[] = {
        // Members that are no case name are ignored; the payload may carry anything.
        {R"({"idle":{},"status":1})", "decoded as idle"},
        {R"({"stop":{"count":1}})", "decoded as stop"},
        {R"( { "connecting" : { "count" : 1 , "step" : "info" } } )", "decoded as connecting info 1"},
        // Exactly one case name.
        {R"({"idle":{},"stop":{}})", oneKey},
        {R"({})", oneKey},
        {R"({"reasserting":{"count":1}})", oneKey},
        {R"({"error":{"error":{"timeout":{},"moduleError":{"message":"x"}}}})", oneKey},
        {R"({"error":{"error":{}}})", oneKey},
    };
    // The description comes first; the key path follows it.
    for (const auto& [wire, expected] : cases)
        EXPECT_EQ(decodeFailure(wire).substr(0, expected.size()), expected) << wire;

    // Forms that fail for other reasons.
    for (std::string_view bad :
         {R"({"stop":null})", R"({"stop":true})", R"(["idle"])", R"("idle")",
          R"({"connecting":{"step":"pause","count":1}})", R"({"connecting":{"step":"info"}})",
          R"({"connecting":{"step":"info","count":"1"}})", R"({"reassarting":{}})",
          R"({"error":{"error":{"moduleError":{}}}})", R"({"connectInfo":{"info":{"pip":"1"}}})", "not json",
          ""})
        EXPECT_EQ(decodeFailure(bad).rfind("decoded as", 0), std::string::npos) << bad;
}
