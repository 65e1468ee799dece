/*
 * Runs a real charon daemon for the length of one test and connects clients to it. The constructor
 * writes a configuration into a temporary folder, then forks and executes the daemon; connect()
 * polls until the socket accepts a client; the destructor stops the child and reaps it. The
 * process id ties these steps together: a positive value means a child that still has to be
 * reaped. Configuration, socket and log share the folder, so two objects do not meet.
 */
#pragma once

#include "tests/support/TempFolder.h"
#include "vpnd/ikev2/vici/Client.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {

inline constexpr const char* charonPath = "/usr/sbin/charon-systemd";

// Debian's charon on a private socket, random IKE ports and no routes; stopped by its PID.
// `plugins` are the ones it loads; `settings` go into its section of strongswan.conf besides these.
class Charon {
public:
    explicit Charon(const std::string& plugins = "random nonce openssl vici socket-default kernel-netlink",
                    const std::string& settings = {}) {
        socket_ = dir_ + "/charon.vici";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // written out before the child starts and reads it.
        std::ofstream(dir_ + "/strongswan.conf") << "charon-systemd {\n"
                                                    "  load = "
                                                 << plugins
                                                 << "\n"
                                                    "  port = 0\n  port_nat_t = 0\n  install_routes = no\n"
                                                 << settings
                                                 << "\n"
                                                    "  plugins { vici { socket = unix://"
                                                 << socket_
                                                 << " } }\n"
                                                    "  journal { default = -1 }\n"
                                                    "  filelog { log { path = "
                                                 << dir_ << "/charon.log\n default = 1 } }\n}\n";
        const std::string conf = "STRONGSWAN_CONF=" + dir_ + "/strongswan.conf";
        // Taken before the fork: if the parent dies before the child has asked for its death
        // signal, getppid() no longer gives this value and the child exits by itself.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test killed outright (a CTest timeout) takes its charon with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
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
    std::unique_ptr<vici::Client> connect() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // waitpid has just reaped the child and its id may be reused, so -1 keeps the
                // destructor from signalling an unrelated process.
                pid_ = -1;
                return nullptr;
            }
            try {
                return std::make_unique<vici::Client>(socket_);
            } catch (const vici::ViciError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return nullptr;
    }

    const std::string& socket() const { return socket_; }

    std::string log() const {
        std::ifstream in(dir_ + "/charon.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempFolder folder_{"vici-charon"};
    // Initialised from folder_, so it must stay declared after it.
    std::string dir_ = folder_.string(), socket_;
    pid_t pid_ = -1;
};

} // namespace vorka::test
