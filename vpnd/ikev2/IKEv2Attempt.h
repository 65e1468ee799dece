#pragma once

#include "platform/clock/Clock.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/ikev2/vici/Client.h"

#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace vorka::vpnd {

// The log lines charon streamed with a command, already read, in order (packet traces included).
std::vector<std::string> charonLines(vici::Client& client);

// The last of them that is charon's own account of how the command went, its packet traces left
// out; empty when there is none.
std::string lastAccount(const std::vector<std::string>& lines);

// What kind of failure charon's account of a failed initiation tells (the lines it streamed, its
// reply's error among them): the server refused our password, its certificate is not the line's,
// nothing came back from it, or anything else. `telling`: the line that tells it (for other, the
// last account).
netext::FailureKind classifyIKEv2Failure(const std::vector<std::string>& lines,
                                         std::string* telling = nullptr);

// An initiation that failed: charon's words, and what kind of failure they tell.
class IKEv2Failure : public std::runtime_error {
public:
    IKEv2Failure(netext::FailureKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    netext::FailureKind kind() const { return kind_; }

private:
    netext::FailureKind kind_;
};

// Has charon initiate the IKE and CHILD SA that `initiate` names (its "ike" is `ike`) and waits for
// the outcome. When nothing has come back from the server `answerTimeout` after the initiation,
// the attempt ends as not responding: charon would otherwise retransmit for as long as its own
// settings say (two and a half minutes by default), and the member would wait for each try as
// long. `socketPath` is charon's, for the look at the IKE SA. Throws IKEv2Failure, or Cancelled
// once `stop` is requested.
void initiateIKEv2(vici::Client& client, const std::string& socketPath, const vici::Message& initiate,
                   const std::string& ike, Clock& clock, Clock::Duration answerTimeout, std::stop_token stop);

} // namespace vorka::vpnd
