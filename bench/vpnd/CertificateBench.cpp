// vorka-vpnd-certificate-bench [CYCLES] [MEMBERS]: vorka-vpnd while MEMBERS members (1; uids 5000
// on) each save an IKEv2 configuration with a 180 KB server certificate, a different one each
// time, and remove it again, CYCLES times (1000) one after the other; no tunnel is started. With
// Debian's charon on a private socket when it is installed (each removal is taken out of it), else
// with no charon. Meanwhile a quiet member (nobody) asks, one request at a time, for its
// configuration and the version. Prints vpnd's resident memory (VmRSS) after a warm-up, after the
// cycles and 2 s later, and the quiet member's latency (and how many answers took over 50 ms). Root.
#include "VpndBench.h"
#include "platform/crypto/Base64.h"
#include "tests/vici/Charon.h"
#include "tests/vpnd/VpndTestBed.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = bench::BenchClock;

namespace {

constexpr gid_t kMembers = 65534; // the bed's group
constexpr const char* kMark = "CYCLE-0000000000";

// A self-signed certificate of about 180 KB (most of it a comment extension holding kMark); each
// cycle writes its number over the mark, which vpnd takes as another certificate (it reads the
// bytes, and never checks the signature).
std::string largeCertificate() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("openssl");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    auto* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("192.0.2.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    const std::string comment = kMark + std::string(180'000, 'c');
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, NID_netscape_comment, comment.c_str());
    if (!extension || !X509_add_ext(cert.get(), extension, -1)) throw std::runtime_error("extension");
    X509_EXTENSION_free(extension);
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw std::runtime_error("sign");
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert.get(), &der);
    if (size <= 0) throw std::runtime_error("der");
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return out;
}

json ask(test::RawClient& client, json request) {
    static std::atomic<int> ids = 1;
    const int id = ids++;
    request["id"] = id;
    client.sendLine(request.dump());
    for (auto reply = client.receive(120s); reply; reply = client.receive(120s))
        if (reply->contains("id") && (*reply)["id"] == id)
            return *reply;
        else if (reply->contains("id") && (*reply)["id"].is_null())
            throw std::runtime_error("refused: " + reply->dump());
    throw std::runtime_error("no answer to " + request.value("op", ""));
}

// One member's cycles: a save with a certificate no earlier cycle had, and a removal.
void cycles(test::RawClient& client, const std::string& certificate, int member, int count) {
    const auto at = certificate.find(kMark);
    for (int i = 0; i < count; ++i) {
        auto der = certificate;
        char number[17];
        std::snprintf(number, sizeof number, "%06d%010d", member, i);
        der.replace(at, 16, number);
        const auto saved = ask(client, {{"op", "personal.save"},
                                        {"configuration", test::personalConfiguration()},
                                        {"secret", "cHc="},
                                        {"certificate", crypto::base64Encode(der)}});
        if (!saved.value("ok", false)) throw std::runtime_error("save refused: " + saved.dump());
        ask(client, {{"op", "personal.remove"}});
    }
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root to connect as other users\n");
        return 1;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int members = argc > 2 ? std::atoi(argv[2]) : 1;
    std::optional<test::Charon> charon;
    if (std::filesystem::exists(test::charonPath)) {
        charon.emplace();
        if (!charon->connect()) {
            std::fprintf(stderr, "charon did not start:\n%s\n", charon->log().c_str());
            return 1;
        }
    }
    std::printf("%s\n", charon ? "with charon" : "without charon");
    // The production limit on a message (the bed's is 64 KiB), which such a save fits.
    test::VpndTestBed bed{{{"--vici-socket", charon ? charon->socket() : "/nonexistent/charon.vici"},
                           {"--message-limit", std::to_string(256 * 1024)}}};
    const std::string certificate = largeCertificate();
    std::printf("certificate: %zu bytes\n", certificate.size());
    test::RawClient quiet(bed.socketPath(), 65534, kMembers);
    const auto look = [](int id) { return json{{"op", id % 2 ? "personal.load" : "version"}}; };
    bench::report("quiet member, alone", bench::askInTurn(quiet, bench::until(Clock::now() + 1s), look));

    std::vector<std::unique_ptr<test::RawClient>> clients;
    for (int i = 0; i < members; ++i)
        clients.push_back(std::make_unique<test::RawClient>(bed.socketPath(), 5000 + i, kMembers));
    // The allocator's and the loop's first growth.
    for (int i = 0; i < members; ++i)
        cycles(*clients[i], certificate, 100 + i, 10);
    std::this_thread::sleep_for(2s);
    const long before = bench::statusKiB(bed.pid(), "VmRSS");

    const auto start = Clock::now();
    std::atomic<int> running = members;
    std::vector<std::jthread> threads;
    for (int i = 0; i < members; ++i)
        threads.emplace_back([&, i] {
            cycles(*clients[i], certificate, i, count);
            --running;
        });
    const auto latencies = bench::askInTurn(
        quiet, [&] { return running == 0; }, look);
    threads.clear();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = bench::statusKiB(bed.pid(), "VmRSS");
    std::this_thread::sleep_for(2s);
    const long rest = bench::statusKiB(bed.pid(), "VmRSS");
    bench::report("quiet member, during the cycles", latencies);
    std::printf("quiet member's answers over 50 ms: %zd\n",
                std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 50; }));
    std::printf("%d members x %d cycles in %.1f s; vpnd VmRSS: %.1f MB after the warm-up, %.1f MB after the "
                "cycles, %.1f MB 2 s later (peak %.1f MB)\n",
                members, count, seconds, before / 1024.0, after / 1024.0, rest / 1024.0,
                bench::statusKiB(bed.pid(), "VmHWM") / 1024.0);
    return 0;
}
