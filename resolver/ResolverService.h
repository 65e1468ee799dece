#pragma once

#include "platform/net/DnsConfigurator.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorka::resolver {

// Where the writer's lines go: what it did, and what it could not do.
struct ServiceLog {
    net::Notice info;
    net::Notice error;
};

// How a notice vpnd did not take is sent again: after `first`, then after a pause twice as long
// each time, up to `longest`, for `bound` at most.
struct NoticePauses {
    std::chrono::milliseconds first{100};
    std::chrono::milliseconds longest{5'000};
    std::chrono::milliseconds bound{120'000};
};

// The resolver writer: the one process that may write the resolver file. vpnd asks it over a
// root-only socket (net::ResolverWriterClient). It writes by rename, keeps the file from before
// at `savedPath`, and while the tunnel's DNS is applied watches the file's folder: a file another
// program puts there meanwhile becomes the one restored at revert, and the tunnel's is written
// again at once. Clients are served side by side, each given a short while for its whole request,
// so an idle or slow one holds up nobody.
class ResolverService {
public:
    // What a client may take for its whole request, and how many may wait at once.
    static constexpr std::chrono::milliseconds kRequestTimeout{2'000};
    // `listenFd`: a listening AF_UNIX stream socket, taken over. `log` gets one line per event.
    ResolverService(std::string filePath, std::string savedPath, int listenFd, ServiceLog log,
                    std::chrono::milliseconds requestTimeout = kRequestTimeout, NoticePauses pauses = {});
    static constexpr size_t kMaxClients = 64;
    ~ResolverService();
    ResolverService(const ResolverService&) = delete;
    ResolverService& operator=(const ResolverService&) = delete;

    // Where vpnd listens for root's helpers: told when the tunnel's file cannot be put back, so
    // that it ends the tunnel rather than leave it up with lookups outside it. The notice is sent
    // again, after a pause that grows (NoticePauses), until vpnd has answered it.
    void tellOnLoss(std::string vpndSocket) { vpndSocket_ = std::move(vpndSocket); }

    // Serves until stop() or until `alsoStopOn` (a signalfd, say) is readable; throws
    // std::runtime_error when it cannot wait.
    void run(int alsoStopOn = -1);
    // From any thread or a signal handler.
    void stop();

    // One request line (no newline) to its reply line (with its newline).
    std::string handle(const std::string& line);
    // Reads what the folder watch reported and puts the tunnel's file back where it was replaced.
    void watchReported();

private:
    // A connection being read (a client's request) or waited on (vpnd's answer to a notice).
    struct Client {
        int fd;
        std::string line;
        std::chrono::steady_clock::time_point deadline;
    };
    void accept();
    // False once the client is done with: answered, gone, or sent too much.
    bool readFrom(Client& client);
    int waitMilliseconds() const;
    void watch(bool on);
    void tellVpnd(const std::string& reason);
    // The notice's next try, where its time has come; never waits on vpnd.
    void sendNotice(std::chrono::steady_clock::time_point now);
    // What vpnd answered, or that it did not (false): done or tried again later.
    void noticeAnswered(bool ok, const std::string& why);
    // A notice to vpnd until it has it: its connection while one is open (fd, answer read so far,
    // deadline), else the time of its next try.
    struct Notice {
        std::string line;
        std::chrono::steady_clock::time_point giveUp;
        std::chrono::milliseconds pause{};
        int tries = 0;
        Client connection{-1, {}, {}};
        std::chrono::steady_clock::time_point nextTry;
        // A loss told while this one was on its way, sent once vpnd has this one.
        std::optional<std::string> next;
    };

    std::string filePath_;
    std::string fileName_;
    std::string folder_;
    net::ResolvConfDnsConfigurator file_;
    int listenFd_;
    int inotifyFd_ = -1;
    int watchDescriptor_ = -1;
    int stopFd_ = -1;
    ServiceLog log_;
    std::chrono::milliseconds requestTimeout_;
    NoticePauses pauses_;
    std::string vpndSocket_;
    std::vector<Client> clients_;
    std::optional<Notice> notice_;
};

// A listening socket at `path`, mode 0600, in a folder that is the caller's alone.
int listenOn(const std::string& path);

} // namespace vorka::resolver
