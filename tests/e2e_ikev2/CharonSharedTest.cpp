// The system's charon, shared with an administrator's connections, secrets and keys: what a
// member hands it (a server certificate, or a CA) goes with the member's connection whatever else
// charon holds, and another member's connection without a certificate never trusts it. vpnd's own
// conversations with the bed's client charon, as a member's start and clean-up run them.
#include "tests/e2e_ikev2/IKEv2Bed.h"
#include "vpnd/ikev2/CharonJobs.h"
#include "vpnd/ikev2/IKEv2Attempt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>
#include <vector>

namespace vorka::vpnd {
namespace {

using namespace std::chrono_literals;
using test::IKEv2Bed;

// The DER bytes of a PEM certificate.
std::string der(const std::string& pem) {
    // The single quotes hold because PEM text has none in it. openssl's errors are dropped: a bad
    // certificate gives an empty string, which the test asserts against.
    const std::string command = "printf '%s' '" + pem + "' | openssl x509 -outform DER 2>/dev/null";
    return IKEv2Bed::run(command);
}

// One bed per test. client_ is a standing connection to the client's charon, used to load an
// administrator's items and to look at what charon holds; start() and takeOut() open connections
// of their own for the member's side.
class CharonSharedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp() before up(), so client_ stays null and the bed has no
        // folder; TearDown() still runs and checks for that.
        if (auto reason = IKEv2Bed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_NO_THROW(bed_.up());
        // Only after up(), which fills in CLIENT_VICI: value() throws for a key the bed does not
        // have.
        client_ = std::make_unique<vici::Client>(bed_.value("CLIENT_VICI"));
        options_.viciSocket = bed_.value("CLIENT_VICI");
        options_.forceEncapsulation = true;
        options_.initiateTimeout = 20s;
        // Inside the bed's folder, so it goes with the bed. The test expects it to be empty again
        // once a member is taken out.
        options_.credentialFolder = bed_.dir() + "/credentials";
        std::filesystem::create_directory(options_.credentialFolder);
    }
    void TearDown() override {
        if (HasFailure() && !bed_.dir().empty())
            std::fprintf(stderr, "client charon log:\n%s\n", bed_.logTail("client").c_str());
    }

    // What vpnd would have stored for a member. Server, user name and password are the same for
    // each owner, so two members differ only by uid and by whether they bring a certificate (DER
    // bytes).
    PersonalStored member(uid_t owner, std::optional<std::string> certificate) const {
        PersonalStored stored;
        stored.owner = owner;
        stored.configuration = nlohmann::json{{"localizedDescription", "line-1"},
                                              {"enabled", true},
                                              {"onDemandEnabled", false},
                                              {"onDemandRules", nlohmann::json::array()},
                                              {"protocol",
                                               {{"serverAddress", IKEv2Bed::kServerIP},
                                                {"remoteIdentifier", IKEv2Bed::kServerIP},
                                                {"disconnectOnSleep", false},
                                                {"deadPeerDetectionRate", "none"},
                                                {"authenticationMethod", "none"},
                                                {"useExtendedAuthentication", true},
                                                {"username", IKEv2Bed::kUser}}}}
                                   .get<netext::PersonalConfiguration>();
        stored.secret = IKEv2Bed::kPassword;
        stored.certificate = std::move(certificate);
        return stored;
    }

    // The member's start, as vpnd runs it; the failure, if any.
    std::exception_ptr start(const PersonalStored& stored) {
        vici::Client client(options_.viciSocket);
        try {
            loadAndInitiate(client, charonConnection(stored, options_, false),
                            personalConnectionName(stored.owner), credentials_,
                            {options_.viciSocket, Clock::system(), 10s}, {});
        } catch (...) {
            // Kept as a pointer so that the caller can ask for both its text, with why(), and its
            // kind, with kindOf().
            return std::current_exception();
        }
        return nullptr;
    }
    void takeOut(uid_t owner) {
        vici::Client client(options_.viciSocket);
        takeOutOfCharon(client, personalConnectionName(owner), "3000", {});
    }

    // Empty for a null pointer, so comparing with "" checks for success and prints the reason
    // otherwise.
    static std::string why(const std::exception_ptr& failure) {
        if (!failure) return {};
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "a stop";
        }
    }
    // Without a value both when nothing failed and when the failure is no IKEv2Failure, so a
    // caller that must tell these apart checks the pointer as well.
    static std::optional<netext::FailureKind> kindOf(const std::exception_ptr& failure) {
        if (!failure) return std::nullopt;
        try {
            std::rethrow_exception(failure);
        } catch (const IKEv2Failure& e) {
            return e.kind();
        } catch (...) {
            return std::nullopt;
        }
    }
    // How many IKE SAs the bed's server holds; with `end`, each of them is ended at once.
    std::size_t serverSas(bool end = false) const {
        vici::Client server(bed_.value("SERVER_VICI"));
        // Registered before the request: charon streams the list as events ahead of its reply, so
        // they are queued by the time request() returns.
        server.registerEvent("list-sa");
        server.request("list-sas", vici::Message().addValue("noblock", "yes"));
        std::vector<std::string> ids;
        while (server.queuedEvents()) {
            const auto event = server.nextEvent();
            // An event holds a section for the IKE SA, named after its connection, with the ID
            // among its fields; entries that are plain values are passed over.
            for (const auto& item : event.message.entries())
                if (const auto* sa = std::get_if<vici::Message>(&item.value))
                    if (const auto* id = sa->value("uniqueid")) ids.push_back(*id);
        }
        server.unregisterEvent("list-sa");
        // Without `end` this loops over an empty vector, and the call only counts.
        for (const auto& id : end ? ids : std::vector<std::string>{})
            server.request(
                "terminate",
                vici::Message().addValue("ike-id", id).addValue("force", "yes").addValue("timeout", "-1"));
        // Counts what was found before the terminates went out: a caller that wants none left
        // calls again until it gets 0.
        return ids.size();
    }

    // A failed ASSERT here returns from load() alone; the calling test goes on with the failure
    // recorded.
    void load(const char* command, const vici::Message& what) {
        const auto reply = client_->request(command, what);
        ASSERT_TRUE(reply.value("success") && *reply.value("success") == "yes")
            << command << ": " << (reply.value("errmsg") ? *reply.value("errmsg") : "");
    }
    // With `field`, that field's value from each event that has it; without, the names of the
    // event's top-level entries. So list-conn events give connection names, and list-cert events
    // with "data" give the certificates' bytes.
    std::vector<std::string> listed(const char* command, const char* event, const char* field = nullptr) {
        client_->registerEvent(event);
        client_->request(command);
        std::vector<std::string> out;
        while (client_->queuedEvents()) {
            const auto next = client_->nextEvent();
            if (next.name != event) continue;
            if (field) {
                if (const auto* value = next.message.value(field)) out.push_back(*value);
            } else {
                for (const auto& item : next.message.entries())
                    out.push_back(item.name);
            }
        }
        client_->unregisterEvent(event);
        return out;
    }
    // A reply without the list counts as an empty list, so callers compare without a null check.
    vici::Message::List names(const char* command, const char* key) {
        const auto reply = client_->request(command);
        return reply.list(key) ? *reply.list(key) : vici::Message::List{};
    }

    // Declared first and so destroyed last: client_ closes its connection before the bed stops the
    // charon behind it.
    IKEv2Bed bed_;
    std::unique_ptr<vici::Client> client_;
    PersonalOptions options_;
    CharonCredentials credentials_;
};

// Member A hands the server's certificate, or the CA that signed it, connects and goes; member B
// then connects to the same server without a certificate: refused, whatever else charon holds.
TEST_F(CharonSharedTest, AMembersCertificateGoesWithItsConnectionAndNoOtherConnectionTrustsIt) {
    // Both in DER, the form a member hands over and the form in which list-certs returns
    // certificates, so they can be compared byte for byte below.
    const std::string serverCertificate = der(bed_.serverCertificate());
    const std::string ca = der(test::fileText(bed_.dir() + "/ca.pem"));
    ASSERT_FALSE(serverCertificate.empty());
    ASSERT_FALSE(ca.empty());
    // A fresh key that belongs to no certificate of the bed; charon only has to hold it.
    const std::string key =
        IKEv2Bed::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 "
                      "-outform DER 2>/dev/null");
    ASSERT_FALSE(key.empty());
    enum class Beside { nothing, connection, secret, key };
    const struct {
        const char* what;
        Beside beside;
    } besides[] = {
        {"charon holds nothing else", Beside::nothing},
        {"an administrator's connection", Beside::connection},
        {"an administrator's secret", Beside::secret},
        {"an administrator's key", Beside::key},
    };
    const uid_t a = 61001, b = 61002;
    // The connection and the shared secret are both looked up by this name below.
    const std::string nameA = personalConnectionName(a);
    // Four rows, each with the certificate and then the CA, make eight rounds on the same charon.
    // Each round therefore has to remove what it loaded, or the next one would no longer test its
    // own row alone.
    for (const auto& beside : besides)
        for (const bool handsCA : {false, true}) {
            SCOPED_TRACE(std::string(beside.what) +
                         (handsCA ? ", A hands the CA" : ", A hands the certificate"));
            // Filled only in the key's row. The ID comes from charon's reply and is needed to
            // unload the key at the end of the round.
            std::string keyId;
            switch (beside.beside) {
            case Beside::nothing:
                break;
            case Beside::connection: {
                // Loaded but never initiated: the row needs charon to hold another connection, not
                // to use it.
                vici::Message admin;
                admin.addValue("version", "2").addList("remote_addrs", {"198.51.100.9"});
                admin.addSection("local", vici::Message().addValue("auth", "psk"));
                admin.addSection("remote", vici::Message().addValue("auth", "psk"));
                load("load-conn", vici::Message().addSection("admin", std::move(admin)));
                break;
            }
            case Beside::secret:
                load("load-shared", vici::Message()
                                        .addValue("id", "admin-psk")
                                        .addValue("type", "IKE")
                                        .addValue("data", "admin's")
                                        .addList("owners", {"198.51.100.9"}));
                break;
            case Beside::key: {
                const auto reply = client_->request(
                    "load-key", vici::Message().addValue("type", "any").addValue("data", key));
                ASSERT_TRUE(reply.value("success") && *reply.value("success") == "yes");
                keyId = reply.value("id") ? *reply.value("id") : "";
                break;
            }
            }

            // A's success comes first for a reason: it shows that the server, user name and
            // password work, so B's refusal afterwards comes down to the certificate B lacks.
            const auto handed = handsCA ? ca : serverCertificate;
            EXPECT_EQ(why(start(member(a, handed))), "") << "A did not connect with what it handed";
            takeOut(a);
            const auto conns = listed("list-conns", "list-conn");
            EXPECT_EQ(std::count(conns.begin(), conns.end(), nameA), 0);
            const auto secrets = names("get-shared", "keys");
            EXPECT_EQ(std::count(secrets.begin(), secrets.end(), nameA), 0);
            // Checked in both variants: a CA that A handed over must not stay behind as an
            // authority, where other connections could build trust on it.
            EXPECT_EQ(names("get-authorities", "authorities"), vici::Message::List{});
            // Compares with both certificates whichever one A handed, so one that charon learnt
            // during the exchange and kept would show up too.
            for (const auto& held : listed("list-certs", "list-cert", "data"))
                EXPECT_TRUE(held != handed && held != serverCertificate && held != ca)
                    << "charon still lists a certificate of A's";
            EXPECT_TRUE(std::filesystem::is_empty(options_.credentialFolder));

            const auto refused = start(member(b, std::nullopt));
            EXPECT_NE(refused, nullptr) << "B connected without a certificate to a server signed by A's CA";
            // The kind matters as much as the refusal: a time-out or a rejected password would
            // also stop B, but would say nothing about trust.
            EXPECT_EQ(kindOf(refused), netext::FailureKind::certificateNotTrusted) << why(refused);
            takeOut(b);
            // The server keeps B's IKE SA half-open for a while, and stops answering a peer with
            // several of them: they end before the next row.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            // Each call ends what it finds and returns how many there were, so the loop leaves
            // once a call finds none. Running into the deadline fails nothing here.
            while (serverSas(true) > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(100ms);

            // Sent in each round, whatever the row loaded. The replies are not looked at, as in
            // the other rows there is nothing of that name to unload.
            client_->request("unload-conn", vici::Message().addValue("name", "admin"));
            client_->request("unload-shared", vici::Message().addValue("id", "admin-psk"));
            if (!keyId.empty()) client_->request("unload-key", vici::Message().addValue("id", keyId));
        }
}

} // namespace
} // namespace vorka::vpnd
