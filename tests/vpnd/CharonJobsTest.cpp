// vpnd's conversations with a real charon (Debian's, on a private socket, no network of its own):
// what a member's start and clean-up take out of charon, and how an attempt on a server that never
// answers ends. The server is 127.0.0.2, where nobody listens.
#include "vpnd/ikev2/CharonJobs.h"
#include "tests/support/TempFolder.h"
#include "tests/vici/Charon.h"
#include "vpnd/ikev2/IKEv2Attempt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

namespace vorka::vpnd {
namespace {

using namespace std::chrono_literals;
using test::Charon;

constexpr auto kAnswerTimeout = 2500ms;

// A self-signed certificate for `name`, DER; a CA's with `ca`.
std::string certificate(const std::string& folder, const std::string& name, bool ca = false) {
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                "-days 2 -subj '/CN=" +
                                name + "' -addext basicConstraints=critical," +
                                (ca ? "CA:TRUE" : "CA:FALSE") + " -keyout '" + folder + "/" + name +
                                ".key' -outform DER 2>/dev/null";
    std::string der;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        der.append(buffer, n);
    if (pipe) ::pclose(pipe);
    return der;
}

std::string caCertificate(const std::string& folder, const std::string& name) {
    return certificate(folder, name, true);
}

class CharonJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "charon needs root (netlink)";
        if (!std::filesystem::exists(test::charonPath))
            GTEST_SKIP() << test::charonPath << " is not installed";
        // charon's own retransmits outlast the attempt's bound.
        charon_.emplace("random nonce openssl pem x509 pkcs1 pubkey constraints hmac sha1 sha2 aes gcm kdf "
                        "curve25519 kernel-netlink vici socket-default eap-identity eap-mschapv2",
                        "  install_virtual_ip = no\n  retransmit_timeout = 30\n");
        client_ = charon_->connect();
        ASSERT_NE(client_, nullptr) << "charon did not start:\n" << charon_->log();
        stored_.owner = 0;
        stored_.configuration = nlohmann::json{{"localizedDescription", "line-1"},
                                               {"enabled", true},
                                               {"onDemandEnabled", false},
                                               {"onDemandRules", nlohmann::json::array()},
                                               {"protocol",
                                                {{"serverAddress", "127.0.0.2"},
                                                 {"remoteIdentifier", "127.0.0.2"},
                                                 {"disconnectOnSleep", false},
                                                 {"deadPeerDetectionRate", "none"},
                                                 {"authenticationMethod", "none"},
                                                 {"useExtendedAuthentication", true},
                                                 {"username", "access"}}}}
                                    .get<netext::PersonalConfiguration>();
        stored_.secret = "pw";
        stored_.certificate = certificate(folder_.string(), "127.0.0.2");
        ASSERT_FALSE(stored_.certificate->empty());
        options_.viciSocket = charon_->socket();
        std::filesystem::create_directory(credentials_folder_);
        options_.credentialFolder = credentials_folder_;
        options_.initiateTimeout = 20s;
    }

    // The member's start, on a server that stays silent: the attempt looks at the server's answer
    // once `kAnswerTimeout` has passed on the clock and ends it. What the attempt waited for is in
    // `waited`.
    std::exception_ptr attempt(std::vector<Clock::Duration>* waited = nullptr) {
        ManualClock clock(ManualClock::Mode::manual);
        const auto connection = charonConnection(stored_, options_, false);
        auto done = std::async(std::launch::async, [&] {
            vici::Client client(charon_->socket());
            try {
                loadAndInitiate(client, connection, "vorka-0", credentials_,
                                {options_.viciSocket, clock, kAnswerTimeout}, {});
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
        // Once the attempt waits and charon lists the SA it made, so that the look finds it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((clock.waiting() < 1 || !saListed()) && done.wait_for(0s) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        const auto sleeps = clock.sleeps();
        if (waited) *waited = sleeps;
        if (!sleeps.empty()) clock.advance(*std::max_element(sleeps.begin(), sleeps.end()));
        return done.get();
    }

    bool saListed() {
        client_->registerEvent("list-sa");
        client_->request("list-sas", vici::Message().addValue("ike", "vorka-0").addValue("noblock", "yes"));
        bool listed = false;
        while (client_->queuedEvents()) {
            const auto event = client_->nextEvent();
            listed |= event.message.section("vorka-0") != nullptr;
        }
        client_->unregisterEvent("list-sa");
        return listed;
    }

    vici::Message::List secrets() {
        const auto reply = client_->request("get-shared");
        auto names = reply.list("keys") ? *reply.list("keys") : vici::Message::List{};
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> certificates() {
        client_->registerEvent("list-cert");
        client_->request("list-certs");
        std::vector<std::string> out;
        while (client_->queuedEvents())
            if (const auto event = client_->nextEvent();
                event.name == "list-cert" && event.message.value("data"))
                out.push_back(*event.message.value("data"));
        client_->unregisterEvent("list-cert");
        return out;
    }

    vici::Message::List authorities() {
        const auto reply = client_->request("get-authorities");
        auto names = reply.list("authorities") ? *reply.list("authorities") : vici::Message::List{};
        std::sort(names.begin(), names.end());
        return names;
    }

    void load(const char* command, const vici::Message& what) {
        const auto reply = client_->request(command, what);
        ASSERT_TRUE(reply.value("success") && *reply.value("success") == "yes") << command;
    }

    void takeOut() { takeOutOfCharon(*client_, "vorka-0", "1000", {}); }

    test::TempFolder folder_{"charon-jobs"};
    std::string credentials_folder_ = folder_.string() + "/credentials";
    std::optional<Charon> charon_;
    std::unique_ptr<vici::Client> client_;
    PersonalStored stored_;
    PersonalOptions options_;
    CharonCredentials credentials_;
};

// A server that never answers: the attempt waits the bound it was given on its clock, sees no
// answer in charon's IKE SA (whose responder SPI charon lists as all zeros) and ends as not
// responding, in words the member can act on, not as a stop.
TEST_F(CharonJobsTest, ASilentServersAttemptEndsAsNotRespondingAfterItsBound) {
    std::vector<Clock::Duration> waited;
    const auto failure = attempt(&waited);
    EXPECT_EQ(waited, std::vector<Clock::Duration>{kAnswerTimeout});
    try {
        std::rethrow_exception(failure);
    } catch (const IKEv2Failure& e) {
        EXPECT_EQ(e.kind(), netext::FailureKind::peerNotResponding) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("no answer from the server within 2.5 s", 0), 0u) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "ended otherwise: " << (failure ? e.what() : "not at all");
    } catch (...) {
        ADD_FAILURE() << "ended as a stop";
    }
}

// What a member's start takes out of charon beforehand (another member's secret and authority
// that a clean-up missed), and what its clean-up takes out afterwards (its own connection, secret
// and authority, by their names): never an administrator's secret or certificate, and nothing of
// the member's certificate stays, whatever else charon holds.
TEST_F(CharonJobsTest, AMembersStartAndCleanUpTakeOutOnlyVpndsOwn) {
    const std::string adminCertificate = certificate(folder_.string(), "admin.example");
    const std::string otherCA = caCertificate(folder_.string(), "left-behind CA");
    const struct {
        const char* name;
        bool adminSecret, adminCertificate, ca;
        vici::Message::List secretsAfter;
        std::vector<std::string> certificatesAfter;
    } rows[] = {
        {"an administrator's secret", true, false, false, {"admin-psk"}, {}},
        {"an administrator's certificate", false, true, false, {}, {"administrator's"}},
        {"an administrator's certificate, the member's a CA", false, true, true, {}, {"administrator's"}},
        {"nothing of an administrator's", false, false, false, {}, {}},
    };
    const auto server = stored_.certificate;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        client_->request("clear-creds");
        stored_.certificate = row.ca ? caCertificate(folder_.string(), "member CA") : *server;
        load("load-shared", vici::Message()
                                .addValue("id", "vorka-61099")
                                .addValue("type", "EAP")
                                .addValue("data", "left-behind")
                                .addList("owners", {"access"}));
        load("load-authority",
             vici::Message().addSection("vorka-61099", vici::Message().addValue("cacert", otherCA)));
        if (row.adminSecret)
            load("load-shared", vici::Message()
                                    .addValue("id", "admin-psk")
                                    .addValue("type", "IKE")
                                    .addValue("data", "admin's")
                                    .addList("owners", {"198.51.100.9"}));
        if (row.adminCertificate)
            load("load-cert", vici::Message()
                                  .addValue("type", "X509")
                                  .addValue("flag", "NONE")
                                  .addValue("data", adminCertificate));
        auto before = secrets();
        std::erase(before, "vorka-61099");

        EXPECT_NE(attempt(), nullptr);
        auto during = before;
        during.push_back("vorka-0");
        std::sort(during.begin(), during.end());
        EXPECT_EQ(secrets(), during) << "the start took out more than another member's secret";
        EXPECT_EQ(authorities(), vici::Message::List{"vorka-0"});

        takeOut();
        EXPECT_EQ(secrets(), row.secretsAfter);
        EXPECT_EQ(authorities(), vici::Message::List{});
        std::vector<std::string> certs;
        for (const auto& der : certificates())
            certs.push_back(der == adminCertificate ? "administrator's" : "other");
        std::sort(certs.begin(), certs.end());
        EXPECT_EQ(certs, row.certificatesAfter);
        EXPECT_TRUE(std::filesystem::is_empty(credentials_folder_)) << "the file charon read stayed";
    }
}

// A member's EAP secret alone in charon (a vpnd killed between loading the secret and the
// connection): charon's listing tells it by the id vpnd gives it, and the clean-up takes it out,
// leaving a secret of anyone else's.
TEST_F(CharonJobsTest, ASecretAloneIsSeenByItsIdAndGoes) {
    load("load-shared", charonConnection(stored_, options_, false).shared);
    load("load-shared", vici::Message()
                            .addValue("type", "EAP")
                            .addValue("data", "other")
                            .addList("owners", {"someone@example.org"})
                            .addValue("id", "someone"));
    const auto charon = charonSa(*client_, "vorka-0", {});
    EXPECT_TRUE(charon.secret);
    EXPECT_FALSE(charon.loaded || charon.establishedFor || charon.connecting || charon.going);
    EXPECT_EQ(charonOwners(*client_, {}), std::set<uid_t>{0});
    takeOutOfCharon(*client_, "vorka-0", "1000", {});
    EXPECT_EQ(secrets(), vici::Message::List{"someone"});
    EXPECT_FALSE(charonSa(*client_, "vorka-0", {}).secret);
}

// A member saving a new certificate for each start, an administrator's connection loaded: charon
// holds none of them after each clean-up, however many were handed over.
TEST_F(CharonJobsTest, NoCertificateAMemberHandedStaysBesideAnAdministratorsConnection) {
    client_->request("clear-creds");
    vici::Message admin;
    admin.addValue("version", "2").addList("remote_addrs", {"198.51.100.9"});
    admin.addSection("local", vici::Message().addValue("auth", "psk"));
    admin.addSection("remote", vici::Message().addValue("auth", "psk"));
    load("load-conn", vici::Message().addSection("admin", std::move(admin)));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        stored_.certificate = i % 2 ? caCertificate(folder_.string(), "CA-" + std::to_string(i))
                                    : certificate(folder_.string(), "server-" + std::to_string(i));
        EXPECT_NE(attempt(), nullptr);
        EXPECT_EQ(authorities(), vici::Message::List{"vorka-0"});
        takeOut();
        EXPECT_EQ(certificates(), std::vector<std::string>{});
        EXPECT_EQ(authorities(), vici::Message::List{});
    }
    client_->request("unload-conn", vici::Message().addValue("name", "admin"));
}

} // namespace
} // namespace vorka::vpnd
