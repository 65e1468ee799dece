#pragma once

#include "platform/clock/Clock.h"
#include "platform/netext/PersonalConfiguration.h"
#include "vpnd/ikev2/vici/Message.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

struct PersonalOptions {
    std::string viciSocket = "/run/charon.vici";
    // UDP encapsulation of ESP even without NAT (needed where the kernel has no ESP and charon
    // runs its own IPsec stack).
    bool forceEncapsulation = false;
    // How long charon may take to bring a connection up, and how long the server may take to send
    // anything back at all: a silent one is reported within the app's look after its start.
    Clock::Duration initiateTimeout = std::chrono::seconds(10);
    Clock::Duration answerTimeout = std::chrono::milliseconds(2500);
    Clock::Duration terminateTimeout = std::chrono::seconds(10);
    // How much longer than its own time-out charon may take to answer an attempt or a clean-up:
    // past it, charon is taken for hung, and it ends without charon's word.
    Clock::Duration charonSlack = std::chrono::seconds(2);
    Clock::Duration onDemandFirstDelay = std::chrono::seconds(2);
    Clock::Duration onDemandMaxDelay = std::chrono::seconds(60);
    // charon runs `updownPath vpndSocket` when the tunnel comes up or goes down, which hands the
    // responder's DNS servers to us (on root's socket, where we have one); empty: no DNS servers
    // are applied.
    std::string updownPath;
    std::string vpndSocket;
    // The table charon puts a tunnel's routes in, and its rule looks up (charon's own default):
    // held while the tunnel is up. None: not held.
    std::optional<uint32_t> charonTable = 220;
    // Where a server certificate that is no CA is put for charon to read as the connection's
    // authority (a root-only folder of ours); it is gone again once charon has read it.
    std::string credentialFolder;
};

// A member's saved IKEv2 configuration, with what charon needs besides it.
struct PersonalStored {
    uid_t owner = 0;
    netext::PersonalConfiguration configuration;
    std::optional<std::string> secret;      // the EAP password
    std::optional<std::string> certificate; // the server certificate, DER
};

// How charon's names of our connections begin.
inline constexpr const char* kPersonalNamePrefix = "vorka-";
// charon's name for a user's connection, its child and its EAP secret.
std::string personalConnectionName(uid_t owner);
// The user of one of those names; none for a name that is not ours.
std::optional<uid_t> ownerOfName(const std::string& name);

// 1 for a CA certificate, 0 for an end-entity one, none for bytes that are no certificate.
std::optional<bool> certificateIsCA(const std::string& der);

// What charon reads of a certificate: its PEM, re-encoded from what we parsed, and its subject
// as charon's exact (binary) identity; none for bytes that are no certificate.
struct CertificateForCharon {
    std::string pem;
    std::string subject; // "asn1dn:#HEX"
    bool ca = false;
};
std::optional<CertificateForCharon> certificateForCharon(const std::string& der);

// Why charon could not be given this configuration as saved; none when it can.
std::optional<std::string> unsupportedConfiguration(const PersonalStored& stored);

// Whether charon is to run our updown helper (plain paths of our own configuration only: charon
// runs it through a shell).
bool updownConfigured(const PersonalOptions& options);

// The certificate a member handed, as charon takes it: an authority named after the member's
// connection, which unload-authority takes out again. A CA goes inline; a server's own
// certificate (charon takes inline only CAs as authorities) goes through `file`, written with
// `pem` just before the load and removed after it.
struct CharonAuthority {
    vici::Message load; // load-authority
    std::string pem;
    std::string file; // empty: inline
};

// What charon is given to load and start a member's connection.
struct CharonConnection {
    vici::Message connection; // load-conn
    vici::Message shared;     // load-shared: the EAP secret
    vici::Message initiate;
    bool hasSecret = false;
    std::optional<CharonAuthority> authority;
};
CharonConnection charonConnection(const PersonalStored& stored, const PersonalOptions& options,
                                  bool withUpdown);

// A duration as charon's VICI time-outs take it.
std::string milliseconds(Clock::Duration d);

} // namespace vorka::vpnd
