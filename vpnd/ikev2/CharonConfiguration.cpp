/*
 * Turns a member's stored configuration into the messages charon is given: the connection, its EAP
 * secret, an authority for the certificate and the request to initiate. One name, made from the
 * owner's user id, ties these together, and ownerOfName() leads from it back to the user.
 * charonConnection() dereferences the protocol and its user name untested, so it needs a
 * configuration that has a protocol and for which unsupportedConfiguration() found nothing to
 * object to.
 */
#include "vpnd/ikev2/CharonConfiguration.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include <utility>

namespace vorka::vpnd {

namespace {

// Host names and addresses only: the server text goes into charon's address lists.
bool plainHost(const std::string& text) {
    // 253 characters is the longest a DNS name can be. The colon lets IPv6 addresses through,
    // while commas and spaces are refused, so the text stays a single entry in a list.
    if (text.empty() || text.size() > 253) return false;
    return text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") ==
           std::string::npos;
}

// An absolute path of plain characters, safe in a shell command line.
bool plainPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    return path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
           std::string::npos;
}

// Seconds between dead-peer checks, as the rates of the system's IKEv2 client.
std::optional<std::string> dpdDelay(netext::DeadPeerDetectionRate rate) {
    switch (rate) {
    case netext::DeadPeerDetectionRate::none:
        return std::nullopt;
    case netext::DeadPeerDetectionRate::low:
        return "1800s";
    case netext::DeadPeerDetectionRate::medium:
        return "600s";
    case netext::DeadPeerDetectionRate::high:
        return "60s";
    }
    return std::nullopt;
}

} // namespace

std::string personalConnectionName(uid_t owner) {
    return kPersonalNamePrefix + std::to_string(owner);
}

std::optional<uid_t> ownerOfName(const std::string& name) {
    const std::string prefix = kPersonalNamePrefix;
    // The prefix alone, with no digits after it, is no user's name either.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // Ten digits are enough for the largest 32-bit id, 4294967295, and few enough that stoull
    // cannot overflow and throw.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 10)
        return std::nullopt;
    return static_cast<uid_t>(std::stoull(digits));
}

std::optional<bool> certificateIsCA(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x509) return std::nullopt;
    // d2i_X509 moves p past what it parsed, so p short of the end means bytes follow the
    // certificate. Such input gives no value, as unparsable input does; false is kept for a sound
    // certificate that is not a CA.
    const bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    const bool ca = X509_check_ca(x509) > 0;
    X509_free(x509);
    if (!whole) return std::nullopt;
    return ca;
}

std::optional<CertificateForCharon> certificateForCharon(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const std::unique_ptr<X509, decltype(&X509_free)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    // The same test as in certificateIsCA(), so the two agree on what parses as a certificate.
    if (!x509 || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return std::nullopt;
    CertificateForCharon out;
    out.ca = X509_check_ca(x509.get()) > 0;
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), x509.get()) != 1) return std::nullopt;
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied out while `bio` still
    // lives.
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || !data) return std::nullopt;
    out.pem.assign(data, static_cast<std::size_t>(size));
    unsigned char* name = nullptr;
    // Given a null pointer, i2d_X509_NAME allocates the buffer itself, which is why it is freed
    // below. The subject name belongs to the certificate and is not freed.
    const int length = i2d_X509_NAME(X509_get_subject_name(x509.get()), &name);
    if (length <= 0 || !name) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    // The subject is passed as the hex of its DER bytes, so no character in it needs escaping and
    // none is lost in a text form. The encoding is a SEQUENCE, tag 0x30, so the result begins
    // "asn1dn:#30".
    out.subject = "asn1dn:#";
    for (int i = 0; i < length; ++i)
        out.subject.append({digits[name[i] >> 4], digits[name[i] & 0xf]});
    OPENSSL_free(name);
    return out;
}

std::optional<std::string> unsupportedConfiguration(const PersonalStored& stored) {
    const auto& p = stored.configuration.protocol;
    // Without a protocol there is nothing to object to, so no value here does not promise that one
    // is present.
    if (!p) return std::nullopt;
    if (!plainHost(p->serverAddress) || !plainHost(p->remoteIdentifier))
        return "server address and remote identifier must be host names or addresses";
    // What charon is set up for: the server proves itself by certificate, we by EAP.
    if (p->authenticationMethod != netext::IKEv2AuthenticationMethod::none || !p->useExtendedAuthentication ||
        !p->username || p->username->empty())
        return "only EAP with a user name is supported";
    // Tests whether there is an answer, not what it is: a certificate that is not a CA answers
    // false and is accepted.
    if (stored.certificate && !certificateIsCA(*stored.certificate))
        return "certificate is no X.509 certificate";
    return std::nullopt;
}

bool updownConfigured(const PersonalOptions& options) {
    return plainPath(options.updownPath) && plainPath(options.vpndSocket);
}

std::string milliseconds(Clock::Duration d) {
    // Fractions of a millisecond are cut; 2.5 s becomes "2500".
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

CharonConnection charonConnection(const PersonalStored& stored, const PersonalOptions& options,
                                  bool withUpdown) {
    const std::string name = personalConnectionName(stored.owner);
    const auto& protocol = *stored.configuration.protocol;

    vici::Message local;
    local.addValue("auth", "eap").addValue("eap_id", *protocol.username);
    vici::Message remote;
    remote.addValue("auth", "pubkey").addValue("id", protocol.remoteIdentifier);
    // The member's certificate is charon's only as long as the connection is (an authority of
    // its name, never among the credentials charon keeps until they are all cleared); a CA is
    // also the one the server's certificate must chain to.
    std::optional<CharonAuthority> authority;
    // If the certificate cannot be converted, `authority` stays empty and the connection is built
    // without it.
    if (const auto& der = stored.certificate)
        if (auto cert = certificateForCharon(*der)) {
            vici::Message entry;
            authority.emplace();
            // A CA travels inside the message, and ca_id binds the server's chain to its subject.
            // Any other certificate is named by a file, such as the credential folder plus "/" and
            // the connection's name with ".pem"; nothing is written here, the path and the text go
            // back to the caller in `authority`.
            if (cert->ca) {
                entry.addValue("cacert", cert->pem);
                remote.addValue("ca_id", cert->subject);
            } else {
                authority->file = options.credentialFolder + "/" + name + ".pem";
                authority->pem = std::move(cert->pem);
                entry.addValue("file", authority->file);
            }
            authority->load.addSection(name, std::move(entry));
        }
    vici::Message child;
    // Covers all IPv4 destinations. With start_action "none", loading the connection does not
    // bring it up; that takes the initiate message below.
    child.addList("remote_ts", {"0.0.0.0/0"}).addValue("start_action", "none");
    // The command is two words parted by one space. plainPath() admits no spaces, quotes or other
    // shell characters, so neither path can split or add to it.
    if (withUpdown && updownConfigured(options))
        child.addValue("updown", options.updownPath + " " + options.vpndSocket);
    vici::Message children;
    children.addSection(name, std::move(child));
    vici::Message conn;
    conn.addValue("version", "2")
        .addList("remote_addrs", {protocol.serverAddress})
        .addList("vips", {"0.0.0.0"});
    if (options.forceEncapsulation) conn.addValue("encap", "yes");
    if (auto delay = dpdDelay(protocol.deadPeerDetectionRate)) conn.addValue("dpd_delay", *delay);
    conn.addSection("local", std::move(local)).addSection("remote", std::move(remote));
    conn.addSection("children", std::move(children));

    CharonConnection out;
    out.connection.addSection(name, std::move(conn));
    // The secret's owner is the same user name as eap_id above, which is how charon finds it for
    // this login. With no secret stored, the data is empty, and hasSecret tells that apart from a
    // stored empty one.
    out.shared.addValue("id", name).addValue("type", "EAP").addValue("data", stored.secret.value_or(""));
    out.shared.addList("owners", {*protocol.username});
    out.hasSecret = stored.secret.has_value();
    out.authority = std::move(authority);
    // Both the connection and its child were added under this name, so it serves for either key.
    out.initiate.addValue("child", name)
        .addValue("ike", name)
        .addValue("timeout", milliseconds(options.initiateTimeout));
    return out;
}

} // namespace vorka::vpnd
