#include "tests/support/TempFolder.h"
#include "vpnd/ikev2/vici/Client.h"

#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vorka::vici;
namespace fs = std::filesystem;

namespace {

constexpr const char* charonPath = "/usr/sbin/charon-systemd";

// Debian's charon on a private socket, random IKE ports and no routes; stopped by its PID.
class Charon {
public:
    Charon() {
        socket_ = dir_ + "/charon.vici";
        std::ofstream(dir_ + "/strongswan.conf")
            << "charon-systemd {\n"
               "  load = random nonce openssl vici socket-default kernel-netlink\n"
               "  port = 0\n  port_nat_t = 0\n  install_routes = no\n"
               "  plugins { vici { socket = unix://"
            << socket_
            << " } }\n"
               "  journal { default = -1 }\n"
               "  filelog { log { path = "
            << dir_ << "/charon.log\n default = 1 } }\n}\n";
        const std::string conf = "STRONGSWAN_CONF=" + dir_ + "/strongswan.conf";
        pid_ = ::fork();
        if (pid_ == 0) {
            char* argv[] = {const_cast<char*>(charonPath), nullptr};
            char* envp[] = {const_cast<char*>(conf.c_str()), nullptr};
            ::execve(charonPath, argv, envp);
            ::_exit(127);
        }
    }
    ~Charon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Connects once the daemon listens; none when it died or never listened.
    std::unique_ptr<Client> connect() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return nullptr;
            }
            try {
                return std::make_unique<Client>(socket_);
            } catch (const ViciError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return nullptr;
    }

    std::string log() const {
        std::ifstream in(dir_ + "/charon.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    vorka::test::TempFolder folder_{"vici-charon"};
    std::string dir_ = folder_.string(), socket_;
    pid_t pid_ = -1;
};

} // namespace

TEST(CharonTest, versionAndEventsOverTheRealSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "charon needs root (netlink)";
    if (!fs::exists(charonPath)) GTEST_SKIP() << charonPath << " is not installed";

    Charon charon;
    auto client = charon.connect();
    ASSERT_NE(client, nullptr) << "charon did not start:\n" << charon.log();

    Message version = client->request("version");
    ASSERT_NE(version.value("daemon"), nullptr);
    ASSERT_NE(version.value("version"), nullptr);
    EXPECT_FALSE(version.value("version")->empty());

    client->registerEvent("ike-updown");
    Message stats = client->request("stats");
    ASSERT_NE(stats.section("ikesas"), nullptr);
    EXPECT_EQ(*stats.section("ikesas")->value("total"), "0");
    client->unregisterEvent("ike-updown");

    try {
        client->request("vorka-no-such-command");
        ADD_FAILURE() << "charon accepted an unknown command";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::unknownCommand);
    }
    const auto conns = client->request("get-conns");
    EXPECT_NE(conns.list("conns"), nullptr);
}
