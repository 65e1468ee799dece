#pragma once

#include "tests/support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vorka::test {

using namespace std::chrono_literals;

// One run of the fake provider, seen from the test: what vpnd sent it, and a way to answer.
class FakeProvider {
public:
    FakeProvider(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    ~FakeProvider();
    pid_t pid() const { return pid_; }
    // The next message vpnd sent; none when nothing came in time or the provider is gone.
    std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = 5s);
    // The next message with that "op", skipping others.
    nlohmann::json expect(const std::string& op, std::chrono::milliseconds timeout = 5s);
    void send(const nlohmann::json& message);
    void exit(int code = 0) { send({{"fake", "exit"}, {"code", code}}); }
    // Waits until the process is gone (reaped by vpnd).
    bool waitGone(std::chrono::milliseconds timeout = 5s);

private:
    friend class FakeProviderControl;
    int fd_;
    pid_t pid_;
    std::string buffer_;
};

// Where fake providers report: a listening socket named to them by VORKA_FAKE_PROVIDER_CONTROL.
class FakeProviderControl {
public:
    explicit FakeProviderControl(std::string path);
    ~FakeProviderControl();
    FakeProviderControl(const FakeProviderControl&) = delete;
    FakeProviderControl& operator=(const FakeProviderControl&) = delete;
    const std::string& path() const { return path_; }
    // The next fake provider that reports; null when none comes in time.
    std::unique_ptr<FakeProvider> next(std::chrono::milliseconds timeout = 5s);

private:
    std::string path_;
    int fd_ = -1;
};

// A vorka-vpnd of its own: temporary socket, state directory and settings record; the fake
// provider reports to this test bed.
class VpndTestBed {
public:
    // `logPath`: where vpnd's (and its providers') output goes; empty: the test's own.
    // `networkNamespace`: the named one (ip netns) vpnd runs in; empty: the test's.
    explicit VpndTestBed(std::map<std::string, std::string> options = {}, std::string logPath = {},
                         std::string networkNamespace = {});
    ~VpndTestBed();

    void start();
    void stop(); // SIGTERM and wait
    // From the next start, vpnd sees `folder` as /run/systemd/journal, in a mount namespace of its
    // own: a socket the test binds there as "socket" gets the entries vpnd sends the journal.
    void journalTo(std::string folder) { journal_ = std::move(folder); }
    std::string socketPath() const { return options_.at("--socket"); }
    std::string stateDir() const { return dir_ + "/state"; }
    std::string recordPath() const { return dir_ + "/settings.record"; }
    // The parent of the users' hand-off folders (made by vpnd when first asked).
    std::string handoffDir() const { return dir_ + "/handoff"; }
    std::vector<std::string> recordedSettings() const;
    pid_t pid() const { return pid_; }

    // The next fake provider that vpnd starts; null when none comes in time.
    std::unique_ptr<FakeProvider> nextProvider(std::chrono::milliseconds timeout = 5s);

    static std::string probePath();
    static std::string floodPath();
    // One request sent to SOCKETPATH by a client running as `uid` with `group` and no other
    // groups (a member of the group, or a stranger); the answer's first line.
    static nlohmann::json askAs(const std::string& socketPath, uid_t uid, const std::string& group,
                                const nlohmann::json& request);

private:
    TempFolder folder_{"vorka-vpnd"};
    std::string dir_ = folder_.string();
    std::string logPath_;
    std::string networkNamespace_;
    std::string journal_;
    std::map<std::string, std::string> options_;
    std::unique_ptr<FakeProviderControl> control_;
    pid_t pid_ = -1;
};

// A tunnel profile as a member's app saves it, with raw requests.
nlohmann::json memberTunnelProfile(const std::string& name, bool onDemand = false);
// A personal IKEv2 configuration as a member's app saves it: EAP as `username` to `server`.
nlohmann::json personalConfiguration(const std::string& server = "192.0.2.1",
                                     const std::string& username = "access");

// Connects the netext client as `uid` with `gid` and no other group, as RawClient does, so that vpnd
// takes it for that user's: the app's side as a member while the test runs as root.
std::function<int(const std::string& path)> connectAs(uid_t uid, gid_t gid);

// A bare line client for what the netext client never sends.
class RawClient {
public:
    explicit RawClient(const std::string& socketPath);
    // Connected by a child running as `uid` with `gid` and no other group, so that the daemon
    // takes the connection for that user's (needs root).
    RawClient(const std::string& socketPath, uid_t uid, gid_t gid);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    int fd() const { return fd_; }
    // Throws when the line cannot be sent; with `closedIsFine`, a daemon that has already closed
    // the connection (after answering it, say with a refusal) is no failure: its answer is still read.
    void sendLine(const std::string& line, bool closedIsFine = false);
    std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = 5s);

private:
    int fd_;
    std::string buffer_;
};

// What a hostile member sends vpnd, each a stream of lines vpnd must read whole, over and over.
// Every line gets one answer.
// Lines of 6,000 empty objects (18 KB) ending in a number no double holds (in the array, or as the
// id): each costs the reader its every byte. The first is 87,000 objects wide (256 KiB, vpnd's
// default size limit).
std::string wideFlood(int lines);
// Small requests, and small lines with numbers no double holds.
std::string smallFlood(int lines);

// One user flooding vpnd: each stream on a connection of its own, written over and over as fast as
// vpnd takes it (vpnd may hold 16 MB of each unread), the answers read.
class Flooder {
public:
    Flooder(const std::string& socketPath, uid_t uid, gid_t gid, std::vector<std::string> streams);
    ~Flooder();
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    // Answers read on the first `streams` streams (all by default).
    long answered(std::size_t streams = SIZE_MAX) const;
    // vpnd closed one of its connections.
    bool dropped() const { return dropped_; }

private:
    void run(const std::stop_token& stop);

    std::vector<std::string> streams_;
    std::vector<std::unique_ptr<RawClient>> clients_;
    std::vector<std::atomic<long>> answered_;
    std::atomic<bool> dropped_ = false;
    std::jthread thread_; // last: stopped and joined before the rest goes
};

} // namespace vorka::test
