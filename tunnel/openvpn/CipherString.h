#pragma once

#include <string>

namespace vorka::tunnel {

// A profile's TLS cipher strings, read with OpenSSL's own grammar and judged by what they would
// let through once openvpn hands them on. Each returns the string written again from what was
// read (one command per element, ':' between them), so that the string openvpn and OpenSSL get is
// the one judged here, and throws std::invalid_argument with the reason for a string that would
// let the control channel go without encryption or without a checked server, or that OpenSSL
// would not take.
class CipherString {
public:
    // The security level openvpn gives OpenSSL before it applies tls-cipher (no tls-cert-profile).
    static constexpr int kDefaultSecurityLevel = 1;

    // tls-cipher (TLS 1.2 and older): no NULL or anonymous suite may end up in the list, and the
    // security level may not be lowered below openvpn's default.
    static std::string tls12(const std::string& text);

    // tls-ciphersuites (TLS 1.3): only the suites that encrypt and authenticate, in openvpn's
    // spelling or OpenSSL's.
    static std::string tls13(const std::string& text);

    // Whether a name could select a suite without a checked server or without encryption: the
    // names below are known not to; any other name might.
    static bool mayBeAnonymous(const std::string& name);
    static bool mayBeUnencrypted(const std::string& name);
};

} // namespace vorka::tunnel
