#pragma once

// Profiles and key material shared by the profile tests. The key material has the right shape
// only; nothing here is a working key.

#include <string>
#include <vector>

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

// A profile openvpn would start with: a CA to check the server by, and a client certificate.
inline std::string base() {
    return head() + "<ca>\n" + certificate() + "</ca>\n<cert>\n" + certificate() + "</cert>\n<key>\n" +
           privateKey() + "</key>\n";
}

inline std::string staticKey() {
    std::string key = "-----BEGIN OpenVPN Static key V1-----\n";
    for (int i = 0; i < 16; ++i)
        key += "0123456789abcdef0123456789abcde" + std::string(1, "0123456789abcdef"[i]) + "\n";
    return key + "-----END OpenVPN Static key V1-----\n";
}

// A directive hidden the way the old check missed it: `closing` ends the <ca> block for openvpn,
// `hidden` follows, and what comes after lets the old check find its exact "</ca>" while openvpn
// ignores it as an unknown option whose block ends in the second piece of a long comment.
inline std::string hidden(const std::string& closing, const std::string& hidden) {
    return head() + "<ca>\n" + certificate() + closing + "\n" + hidden +
           "\nignore-unknown-option /ca\n</ca>\n# " + std::string(253, 'A') + "<//ca>\nverb 3\n";
}

// Profiles openvpn reads but will not start with, and the reason it gives (after "Options error: ").
struct StartRefusal {
    std::string profile;
    std::string reason;
};

inline std::vector<StartRefusal> startRefusals() {
    const std::string remote = "dev tun\nremote 127.0.0.1 1194\nnobind\n";
    const std::string ca = "<ca>\n" + certificate() + "</ca>\n";
    const std::string cert = "<cert>\n" + certificate() + "</cert>\n";
    const std::string key = "<key>\n" + privateKey() + "</key>\n";
    const std::string bothOrNone = "If you use one of --cert or --key, you must use them both";
    return {
        {"client\n" + remote + cert + key,
         "You must define CA file (--ca) or CA path (--capath) and/or peer fingerprint verification "
         "(--peer-fingerprint)"},
        {"client\n" + remote + ca,
         "No client-side authentication method is specified.  You must use either --cert/--key, --pkcs12, or "
         "--auth-user-pass"},
        {"client\n" + remote + ca + cert, bothOrNone},
        {"client\n" + remote + ca + key + "auth-user-pass\n", bothOrNone},
        {"tls-client\n" + remote + ca + key,
         "You must define certificate file (--cert) or PKCS#12 file (--pkcs12)"},
        {"tls-client\n" + remote + ca + cert,
         "You must define private key file (--key) or PKCS#12 file (--pkcs12)"},
        {"pull\n" + remote + ca + cert + key, "Parameter ca_file can only be specified in TLS-mode, i.e. "
                                              "where --tls-server or --tls-client is also "
                                              "specified."},
        {"client\n" + remote + "<pkcs12>\nAAAA\n</pkcs12>\n" + cert,
         "Parameter --cert cannot be used when --pkcs12 is also specified."},
        // "pull" without "client": openvpn asks for a client certificate as "client" does.
        {"tls-client\npull\n" + remote + ca + key, bothOrNone},
        {"tls-client\npull\n" + remote + ca,
         "No client-side authentication method is specified.  You must use either --cert/--key, --pkcs12, or "
         "--auth-user-pass"},
    };
}

// Lines that would leave the data or control channel without encryption or authentication, with
// the setting openvpn's dump then shows and a part of our reason.
struct Weakening {
    std::string line;
    std::string setting;
    std::string reason;
};

inline std::vector<Weakening> weakenings() {
    const std::string clear = "NO encryption and tunnelled data WILL then be transmitted in clear text";
    const std::string control = "the control channel could go without encryption or without a checked server";
    return {
        {"cipher none", "  ciphername = 'none'", clear},
        {"cipher NONE", "  ciphername = 'NONE'", clear},
        {"data-ciphers none", "  ncp_ciphers = 'none'", clear},
        {"data-ciphers AES-256-GCM:none", "  ncp_ciphers = 'AES-256-GCM:none'", clear},
        {"ncp-ciphers AES-128-GCM:none", "  ncp_ciphers = 'AES-128-GCM:none'", clear},
        {"data-ciphers-fallback none", "  ciphername = 'none'", clear},
        {"auth none", "  authname = 'none'", "no authentication would be performed on received packets"},
        {"auth None", "  authname = 'None'", "no authentication would be performed on received packets"},
        {"tls-cipher NULL", "  cipher_list = 'NULL'", control},
        {"tls-cipher ALL:eNULL", "  cipher_list = 'ALL:eNULL'", control},
        {"tls-cipher HIGH", "  cipher_list = 'HIGH'", control},
        {"tls-cipher aNULL:DEFAULT", "  cipher_list = 'aNULL:DEFAULT'", control},
        {"tls-cipher TLS-RSA-WITH-NULL-SHA256", "  cipher_list = 'TLS-RSA-WITH-NULL-SHA256'", control},
        {"tls-cipher ALL:@SECLEVEL=0", "  cipher_list = 'ALL:@SECLEVEL=0'", control},
        {"tls-cipher DEFAULT@SECLEVEL=0", "  cipher_list = 'DEFAULT@SECLEVEL=0'", control},
        {"tls-cert-profile insecure", "  tls_cert_profile = 'insecure'", control},
        {"tls-cipher ADH-AES256-GCM-SHA384", "  cipher_list = 'ADH-AES256-GCM-SHA384'", control},
        {"tls-cipher TLS-DH-anon-WITH-AES-256-GCM-SHA384",
         "  cipher_list = 'TLS-DH-anon-WITH-AES-256-GCM-SHA384'", control},
    };
}

// tls-cipher strings and what we make of them: the string we write again, or a part of why it is
// refused. The differential test asks OpenSSL about each.
struct CipherCase {
    std::string text;
    std::string written; // empty: refused
    std::string reason = {};
};

inline std::vector<CipherCase> cipherCases() {
    const std::string anonymous = "lets suites without a server certificate through";
    const std::string clear = "lets suites without encryption through";
    const std::string level0 = "lowers OpenSSL's security level to 0";
    const std::string notTaken = "is not a cipher string OpenSSL takes";
    return {
        // The usual hardening strings, and openvpn's own default.
        {"ALL:!aNULL:!eNULL", "ALL:!aNULL:!eNULL"},
        {"HIGH:!aNULL:!eNULL", "HIGH:!aNULL:!eNULL"},
        {"HIGH:!aNULL:!MD5", "HIGH:!aNULL:!MD5"},
        {"DEFAULT:!EXP:!LOW:!MEDIUM:!kDH:!kECDH:!DSS:!PSK:!SRP:!kRSA",
         "DEFAULT:!EXP:!LOW:!MEDIUM:!kDH:!kECDH:!DSS:!PSK:!SRP:!kRSA"},
        {"TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384",
         "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384"},
        // DEFAULT takes NULL and anonymous suites out for good.
        {"DEFAULT:eNULL:aNULL", "DEFAULT:eNULL:aNULL"},
        // Separators, commands inside an element, '+' combining; written back one command apart.
        {"EECDH+AESGCM,EDH+AESGCM", "EECDH+AESGCM:EDH+AESGCM"},
        {"ALL!aNULL !eNULL;+RC4", "ALL:!aNULL:!eNULL:+RC4"},
        {"DEFAULT@SECLEVEL=2", "DEFAULT:@SECLEVEL=2"},
        {"DEFAULT:@SECLEVEL=0:@SECLEVEL=1", "DEFAULT:@SECLEVEL=0:@SECLEVEL=1"},
        {"HIGH:!aNULL:!eNULL@STRENGTH+x", "HIGH:!aNULL:!eNULL:@STRENGTH"},
        // OpenSSL skips the rest of an element after a name it does not know, "!aNULL" included;
        // in the string we write, "!aNULL" holds.
        {"ALL:BOGUS!aNULL:!eNULL", "ALL:BOGUS:!aNULL:!eNULL"},
        // Anonymous suites: by group, by name, by OpenSSL's or openvpn's name, back after "-".
        {"ALL", "", anonymous},
        {"HIGH", "", anonymous},
        {"ALL:!ANULL:!ENULL", "", anonymous},
        {"ALL:-aNULL:aNULL:!eNULL", "", anonymous},
        {"!aNULL+kECDHE:HIGH", "", anonymous},
        {"AECDH-AES256-SHA", "", anonymous},
        {"TLS-ECDH-anon-WITH-AES-256-CBC-SHA", "", anonymous},
        {"COMPLEMENTOFDEFAULT", "", anonymous},
        // No encryption.
        {"HIGH:!aNULL,eNULL", "", clear},
        {"ECDHE", "", clear},
        {"ALL:!aNULL:COMPLEMENTOFALL", "", clear},
        {"TLS-RSA-WITH-NULL-SHA256", "", clear},
        // Security level 0, with or without a separator.
        {"ALL@SECLEVEL=0", "", level0},
        {"DEFAULT@SECLEVEL=0", "", level0},
        {"ALL:!aNULL:!eNULL:@SECLEVEL=2:@SECLEVEL=0", "", level0},
        // What OpenSSL refuses to read.
        {"DEFAULT:@seclevel=0", "", notTaken},
        {"DEFAULT:@SECLEVEL=9", "", notTaken},
        {"DEFAULT:!", "", notTaken},
        {"EECDH++AESGCM", "", notTaken},
        {"DEFAULT/x", "", notTaken},
    };
}

} // namespace vorka::tunnel::samples
