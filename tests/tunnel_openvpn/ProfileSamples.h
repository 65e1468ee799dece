#pragma once

// Profiles and key material shared by the profile tests. The key material has the right shape
// only; nothing here is a working key.

#include <string>

namespace vorka::tunnel::samples {

inline std::string head() {
    return "client\n"
           "dev tun\n"
           "proto udp\n"
           "remote 127.0.0.1 1194\n"
           "nobind\n"
           "# a comment\n"
           "; another\n"
           "remote-cert-tls server\n";
}

inline std::string certificate() {
    return "-----BEGIN CERTIFICATE-----\n"
           "MIIBszCCAVmgAwIBAgIUVm9ya2FUZXN0Q2VydGlmaWNhdGUwCgYIKoZIzj0EAwIw\n"
           "DzENMAsGA1UEAwwEdGVzdDAeFw0yNjAxMDEwMDAwMDBaFw0zNjAxMDEwMDAwMDBa\n"
           "-----END CERTIFICATE-----\n";
}

inline std::string privateKey() {
    return "-----BEGIN PRIVATE KEY-----\n"
           "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgVm9ya2FUZXN0S2V5\n"
           "-----END PRIVATE KEY-----\n";
}

inline std::string encryptedKey() {
    return "-----BEGIN RSA PRIVATE KEY-----\n"
           "Proc-Type: 4,ENCRYPTED\n"
           "DEK-Info: AES-256-CBC,0123456789ABCDEF0123456789ABCDEF\n"
           "\n"
           "MIIEpAIBAAKCAQEAvm9ya2FUZXN0RW5jcnlwdGVkS2V5\n"
           "-----END RSA PRIVATE KEY-----\n";
}

inline std::string staticKey() {
    std::string key = "-----BEGIN OpenVPN Static key V1-----\n";
    for (int i = 0; i < 16; ++i)
        key += "0123456789abcdef0123456789abcde" + std::string(1, "0123456789abcdef"[i]) + "\n";
    return key + "-----END OpenVPN Static key V1-----\n";
}

inline std::string base() {
    return head() + "<ca>\n" + certificate() + "</ca>\n";
}

// A directive hidden the way the old check missed it: `closing` ends the <ca> block for openvpn,
// `hidden` follows, and what comes after lets the old check find its exact "</ca>" while openvpn
// ignores it as an unknown option whose block ends in the second piece of a long comment.
inline std::string hidden(const std::string& closing, const std::string& hidden) {
    return head() + "<ca>\n" + certificate() + closing + "\n" + hidden +
           "\nignore-unknown-option /ca\n</ca>\n# " + std::string(253, 'A') + "<//ca>\nverb 3\n";
}

} // namespace vorka::tunnel::samples
