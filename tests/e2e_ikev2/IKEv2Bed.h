#pragma once

#include "tests/support/TempFolder.h"

#include <map>
#include <optional>
#include <string>

namespace vorka::test {

// The two-charon bed of the ikev2-bed script, owned by one test: up() makes it in a fresh
// folder, down() (and the destructor) stops what it started and removes the folder and the
// /etc/netns folders of its namespaces; a bed whose process was killed outright is taken down by
// the next up() once that process is gone. The server
// is 10.231.0.1 (its certificate in SERVER_CERT), the host behind it 10.232.0.1; the client's
// charon listens on CLIENT_VICI in the namespace CLIENT_NS.
class IKEv2Bed {
public:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "bed-Pa55word";
    static constexpr const char* kServerIP = "10.231.0.1";

    // Why the bed cannot run here (not root, charon or its plugin missing, no keyring), or empty.
    static std::string unavailableReason();

    IKEv2Bed() = default;
    ~IKEv2Bed();
    IKEv2Bed(const IKEv2Bed&) = delete;
    IKEv2Bed& operator=(const IKEv2Bed&) = delete;

    // Throws with the script's output when the bed does not come up.
    void up();
    // A stranger's server beside the bed's (SECOND_*: 10.241.0.1, its certificate in SECOND_CERT,
    // its charon's PID in SECOND_PID) that takes kUser with `password`; after up().
    void addSecondServer(const std::string& password);
    void down();
    // The client's charon crashes (SIGKILL), and later starts again.
    void killClientCharon();
    void startClientCharon();
    // The client's charon again, with charon's own retransmit settings (five, the first after
    // 4 s): against a silent server one attempt of its own lasts minutes.
    void useCharonsRetransmits();
    // The server's charon stops (SIGSTOP): it answers nothing until it goes on.
    void silenceServer(bool silent);
    // A server certificate for the bed's server address from a CA of its own, as PEM.
    std::string certificateOfAnotherCA();
    // How many lines of a charon's log ("client" or "server") hold `text`.
    int logCount(const std::string& name, const std::string& text) const;

    const std::string& value(const std::string& key) const;
    const std::string& dir() const { return dir_; }
    std::string serverCertificate() const;
    // vorka-vpnd's options for the client's charon: its socket, UDP encapsulation, and time enough
    // for a loaded machine's first exchange.
    std::map<std::string, std::string> vpndOptions() const;
    // Whether the host behind the server answers from the client namespace.
    bool pingThroughTheTunnel() const;
    // The end of a charon's log ("client" or "server"), for failure output.
    std::string logTail(const std::string& name) const;

    // Runs a shell command; returns its output (standard error too when the command says so).
    static std::string run(const std::string& command, int* status = nullptr);

private:
    // Runs the script; its NAME=VALUE lines go into the values.
    void script(const std::string& arguments);

    std::optional<TempFolder> folder_;
    std::string dir_;
    std::map<std::string, std::string> env_;
};

std::string fileText(const std::string& path);

} // namespace vorka::test
