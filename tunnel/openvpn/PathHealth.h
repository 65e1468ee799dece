#pragma once

#include "platform/loop/EventLoop.h"
#include "tunnel/openvpn/PathProber.h"
#include "tunnel/openvpn/RecoveryWatch.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorka::tunnel {

// The health of the path through one openvpn session's tunnel: where it can be asked, the probes
// that ask it, and the verdict on a restart asked for after the network changed (see
// RecoveryWatch). The adapter tells it what openvpn does and hears back only two things: restart
// openvpn, or the tunnel, connected all along, carries traffic again.
//
// Where probes go, in order of what answers on most servers: a DNS query to each DNS server the
// push names (a server that gives its members DNS answers it), then an ICMP echo to the pushed
// route gateway, to the peer of a point-to-point tunnel, and to each host the push routes into
// the tunnel (a net30 server routes its own tunnel address so, which answers where its /30 peer,
// an address nobody holds, does not). An address of our own is never a target. After each
// connect a few probes to each target in turn find the first that answers; the probes after a
// change of the network go there. What an up call of openvpn's own restart leaves out (its route
// gateway, DNS servers or routes, with a kept device) is kept from the session's earlier calls.
//
// Runs on the loop's thread only.
class PathHealth {
public:
    using MakeProber = std::function<std::unique_ptr<PathProber>()>;
    struct Hooks {
        std::function<void(const std::string&)> log;
        std::function<void()> restart;   // the path is dead: restart openvpn
        std::function<void()> recovered; // connected all along, the path carries traffic again
    };

    // Probes sent to each target after a connect, a second apart, to learn whether it answers.
    static constexpr int kLearningProbes = 3;
    // The DNS servers of a push tried as targets, at most.
    static constexpr size_t kDnsTargets = 3;
    // The hosts routed into the tunnel tried as targets, at most.
    static constexpr size_t kHostTargets = 3;

    PathHealth(loop::EventLoop& loop, MakeProber makeProber, Hooks hooks);
    ~PathHealth();
    PathHealth(const PathHealth&) = delete;
    PathHealth& operator=(const PathHealth&) = delete;

    // A new openvpn: nothing is known of its path.
    void begin();
    // The environment of an up call: where probes may go.
    void learnTargets(const std::map<std::string, std::string>& environment);
    // openvpn's state: connected (anew), or lost its connection and tries again.
    void connected();
    void reconnecting();
    // Held on purpose, or openvpn is gone: no probe, no verdict.
    void hold();
    void end();
    // The network changed: openvpn is restarted `after` from now unless the path shows it lives.
    void networkChanged(Clock::Duration after);

    // Readable when answers may have come; -1 when nothing is asked.
    int fd() const { return prober_ ? prober_->fd() : -1; }
    void readAnswers();

    // The targets, in the order they are tried; for tests and diagnostics.
    std::vector<PathProber::Target> targets() const;

private:
    void aimAt(size_t index);
    void learnStep();
    void send();
    void judge();
    RecoveryWatch::Session session() const;
    void cancel(loop::EventLoop::TimerId& timer);

    loop::EventLoop& loop_;
    MakeProber makeProber_;
    Hooks hooks_;

    // What the session's up calls told so far.
    std::map<std::string, std::string> known_;
    std::vector<std::string> dnsServers_;
    std::vector<std::string> hosts_; // routed into the tunnel

    std::unique_ptr<PathProber> prober_;
    std::optional<PathProber::Target> aimed_;
    uint64_t base_ = 0; // the number of our probes sent before the prober's first
    size_t candidate_ = 0;
    int learningLeft_ = 0;
    loop::EventLoop::TimerId learnTimer_ = 0;

    bool connected_ = false;
    uint64_t connects_ = 0;
    uint64_t probesSent_ = 0;
    uint64_t newestAnswered_ = 0;
    bool answersProbes_ = false;
    uint64_t sentBeforeConnect_ = 0; // an answer to these tells nothing of this connection

    std::optional<RecoveryWatch> watch_;
    loop::EventLoop::TimerId watchTimer_ = 0;
};

} // namespace vorka::tunnel
