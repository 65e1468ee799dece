#include "vpnd/ikev2/IKEv2Attempt.h"

#include "vpnd/ikev2/CharonBound.h"

#include <array>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace vorka::vpnd {

using netext::FailureKind;

namespace {

bool isPacketTrace(std::string_view line) {
    return line.starts_with("sending packet") || line.starts_with("received packet");
}

// The first line that holds one of the phrases.
const std::string* saysAny(const std::vector<std::string>& lines,
                           std::initializer_list<std::string_view> phrases) {
    for (const auto& line : lines)
        for (auto phrase : phrases)
            if (line.find(phrase) != std::string::npos) return &line;
    return nullptr;
}

// Whether the server has answered the initiation of `ike`: its SPI is in the IKE SA once the first
// reply came. An SA charon does not list (not made yet, or already gone) counts as answered: the
// initiation then ends on its own.
bool serverAnswered(const std::string& socketPath, const std::string& ike, std::stop_token stop) {
    vici::Client client(socketPath);
    client.registerEvent("list-sa", stop);
    client.request("list-sas", vici::Message().addValue("ike", ike), stop);
    bool answered = true;
    while (client.queuedEvents()) {
        const auto event = client.nextEvent(stop);
        const auto* sa = event.name == "list-sa" ? event.message.section(ike) : nullptr;
        if (!sa) continue;
        const auto* spi = sa->value("responder-spi");
        answered = spi && spi->find_first_not_of('0') != std::string::npos;
    }
    return answered;
}

std::string withCharon(std::string what, const std::string& why) {
    return why.empty() ? what : what + " (charon: " + why + ")";
}

} // namespace

std::vector<std::string> charonLines(vici::Client& client) {
    std::vector<std::string> lines;
    while (client.queuedEvents()) {
        const auto event = client.nextEvent();
        if (event.name != "control-log") continue;
        if (const auto* msg = event.message.value("msg")) lines.push_back(*msg);
    }
    return lines;
}

std::string lastAccount(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!isPacketTrace(*it)) return *it;
    return {};
}

FailureKind classifyIKEv2Failure(const std::vector<std::string>& lines, std::string* telling) {
    const auto told = [&](FailureKind kind, const std::string* line) {
        if (telling) *telling = *line;
        return kind;
    };
    // The certificate first: we then tell the server AUTHENTICATION_FAILED ourselves. (A pinned
    // server certificate has no issuer charon knows, which it says on every connect.)
    if (const auto* line =
            saysAny(lines, {"signature validation failed", "no trusted", "constraint check failed",
                            "certificate was revoked", "certificate status is not available"}))
        return told(FailureKind::certificateNotTrusted, line);
    if (const auto* line = saysAny(
            lines, {"received AUTHENTICATION_FAILED", "received EAP_FAILURE", "EAP-MS-CHAPv2 failed"}))
        return told(FailureKind::authenticationRefused, line);
    if (const auto* line = saysAny(lines, {"peer not responding", "giving up after"}))
        return told(FailureKind::peerNotResponding, line);
    // Out of time with nothing ever received from the server.
    if (const auto* line = saysAny(lines, {"not established after"});
        line && !saysAny(lines, {"received packet"}))
        return told(FailureKind::peerNotResponding, line);
    if (telling) *telling = lastAccount(lines);
    return FailureKind::other;
}

void initiateIKEv2(vici::Client& client, const std::string& socketPath, const vici::Message& initiate,
                   const std::string& ike, Clock& clock, Clock::Duration answerTimeout,
                   std::stop_token stop) {
    // charon streams its log lines on the attempt only to a client that asked for them.
    client.registerEvent("control-log", stop);
    std::stop_source attempt;
    std::stop_callback follow(stop, [&attempt] { attempt.request_stop(); });
    std::atomic<bool> silent = false;
    std::jthread watch([&](std::stop_token watching) {
        try {
            clock.sleepFor(watching, answerTimeout);
            if (serverAnswered(socketPath, ike, watching)) return;
            silent = true;
            attempt.request_stop();
        } catch (const std::exception&) {
            // Ended with the initiation, or charon could not be asked: the initiation decides.
        }
    });
    vici::Message reply;
    try {
        reply = client.request("initiate", initiate, attempt.get_token());
    } catch (const Cancelled&) {
        watch.request_stop();
        watch.join();
        if (!silent || stop.stop_requested()) throw;
        throw IKEv2Failure(FailureKind::peerNotResponding,
                           withCharon("no answer from the server within " + secondsText(answerTimeout),
                                      lastAccount(charonLines(client))));
    }
    watch.request_stop();
    watch.join();
    if (const auto* success = reply.value("success"); success && *success == "yes") return;
    // charon's account of why, from the log lines it streamed meanwhile: the line that tells what
    // kind of failure it was, else its last word.
    auto lines = charonLines(client);
    const std::string* message = reply.value("errmsg");
    if (message) lines.push_back(*message);
    std::string why;
    const auto kind = classifyIKEv2Failure(lines, &why);
    if (message && why == *message) why = lastAccount({lines.begin(), lines.end() - 1});
    throw IKEv2Failure(kind,
                       withCharon("initiate failed" + (message ? ": " + *message : std::string()), why));
}

} // namespace vorka::vpnd
