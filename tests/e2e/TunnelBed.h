#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorka::test {

// The namespaces-and-openvpn-server bed of bed.sh, owned by one test process: made on start(),
// removed on destruction (and by the next start of the same name after a crash). Its values
// (BED_* of bed.sh) are in `values`. enterClient() moves the calling thread, and every thread
// and process it starts afterwards, into the client namespace.
class TunnelBed {
public:
    // Why the bed cannot run here (not root, no openvpn, no TUN), or empty.
    static std::string unavailableReason();

    TunnelBed();
    ~TunnelBed();
    TunnelBed(const TunnelBed&) = delete;
    TunnelBed& operator=(const TunnelBed&) = delete;

    // `variant` "ipv6": the server pushes IPv6 settings too (BED_*6 values).
    void start(const std::string& variant = {});
    void stop();
    void restartServer();
    // The server's openvpn alone: while it is stopped, a client finds nobody answering.
    void stopServer();
    void startServer();
    void enterClient();
    void leaveClient();

    const std::string& value(const std::string& key) const;
    std::string profile() const; // the client profile text
    std::string password() const;
    std::string directory() const { return directory_; }

    // Runs a program (absolute path) in the calling thread's namespace; returns its exit code.
    static int run(const std::vector<std::string>& argv, std::string* output = nullptr);

private:
    void script(const std::string& command, const std::string& variant = {});

    std::string name_;
    std::string directory_;
    std::map<std::string, std::string> values_;
    int originalNamespace_ = -1;
    bool started_ = false;
};

std::string readTextFile(const std::string& path);

// Every version a file takes while this watches it (a write closed on it, another file renamed
// over it), read as soon as inotify tells: a resolver file that names the uplink's server even for
// a few milliseconds is seen.
class FileVersions {
public:
    explicit FileVersions(std::string path);
    ~FileVersions();
    FileVersions(const FileVersions&) = delete;
    FileVersions& operator=(const FileVersions&) = delete;
    std::vector<std::string> seen() const;

private:
    std::string path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> versions_;
    std::jthread thread_;
};

// Gives the calling process a mount namespace of its own in which the journal is hidden, so that
// the provider's log goes to its standard error. Throws when the mounts cannot be made.
void privateMounts();

// Polls `condition` every 20 ms until it holds or the time is up; returns its last value.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// What `ip` shows in the calling thread's namespace.
std::vector<std::string> routeDestinations(const std::string& device = {}); // IPv4, "default" too
std::vector<std::string> ipv4Addresses(const std::string& device);          // "a.b.c.d/len"
bool linkExists(const std::string& device);
// The way the kernel takes to `address` now, for a socket of `uid` (root's when empty): "dev" or
// "dev via gateway"; "none" when it has none.
std::string wayTo(const std::string& address, const std::string& uid = {});
// The rules of both families and the routes of the tunnel's own table, as `ip` lists them.
std::string policyRouting();
// The PIDs of processes (named `command`) in the namespace `netns`.
std::vector<int> namespaceProcesses(const std::string& netns);
std::vector<int> namespaceProcesses(const std::string& netns, const std::string& command);
// Whether a process has ended (gone, or a zombie nobody has reaped yet).
bool processGone(int pid);
// For a bed's clean-up: every process in `namespaces` now (they must exist, and hold one), and after the bed
// is down, that none of the namespaces, processes or the folder is left.
std::vector<int> bedProcesses(const std::vector<std::string>& namespaces);
void expectNothingLeft(const std::vector<std::string>& namespaces, const std::vector<int>& pids,
                       const std::string& folder);

} // namespace vorka::test
