#include "tunnel/openvpn/PathHealth.h"

#include "tunnel/openvpn/UpSettings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>

namespace vorka::tunnel {

namespace {

bool isIPv4(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string describe(const PathProber::Target& target) {
    return (target.kind == PathProber::Target::Kind::dns ? "a DNS query to " : "an echo to ") + target.server;
}

} // namespace

PathHealth::PathHealth(loop::EventLoop& loop, MakeProber makeProber, Hooks hooks)
    : loop_(loop), makeProber_(std::move(makeProber)), hooks_(std::move(hooks)) {}

PathHealth::~PathHealth() {
    cancel(learnTimer_);
    cancel(watchTimer_);
}

void PathHealth::cancel(loop::EventLoop::TimerId& timer) {
    if (timer) loop_.cancel(timer);
    timer = 0;
}

void PathHealth::begin() {
    end();
    known_.clear();
    dnsServers_.clear();
    hosts_.clear();
    connects_ = probesSent_ = newestAnswered_ = sentBeforeConnect_ = base_ = 0;
}

void PathHealth::learnTargets(const std::map<std::string, std::string>& environment) {
    for (const char* key : {"dev", "ifconfig_local", "route_vpn_gateway", "ifconfig_remote"})
        if (auto it = environment.find(key); it != environment.end() && !it->second.empty())
            known_[key] = it->second;
    // openvpn numbers the options it hands on from 1, without gaps.
    std::vector<std::string> dns;
    for (int i = 1;; ++i) {
        auto it = environment.find("foreign_option_" + std::to_string(i));
        if (it == environment.end()) break;
        std::istringstream words(it->second);
        std::string option, kind, address, more;
        if (words >> option >> kind >> address && !(words >> more) && option == "dhcp-option" &&
            kind == "DNS" && isIPv4(address) && std::find(dns.begin(), dns.end(), address) == dns.end() &&
            dns.size() < kDnsTargets)
            dns.push_back(address);
    }
    if (!dns.empty()) dnsServers_ = std::move(dns);

    // The hosts routed into the tunnel, read as the routes are applied (a route through the
    // uplink's gateway is none of them); a point-to-point tunnel's route to its peer is a target
    // already.
    std::vector<std::string> hosts;
    try {
        const auto settings = settingsFromUpEnvironment(environment, Redirect{});
        const auto peer = environment.find("ifconfig_remote");
        if (settings.ipv4)
            for (const auto& route : settings.ipv4->includedRoutes)
                if (route.subnetMask == "255.255.255.255" && isIPv4(route.destination) &&
                    (peer == environment.end() || peer->second != route.destination) &&
                    std::find(hosts.begin(), hosts.end(), route.destination) == hosts.end() &&
                    hosts.size() < kHostTargets)
                    hosts.push_back(route.destination);
    } catch (const std::exception&) {
        // Settings openvpn cannot apply either: the up call is refused on them.
    }
    if (!hosts.empty()) hosts_ = std::move(hosts);
}

std::vector<PathProber::Target> PathHealth::targets() const {
    std::vector<PathProber::Target> out;
    const auto get = [&](const char* key) {
        auto it = known_.find(key);
        return it == known_.end() ? std::string() : it->second;
    };
    const std::string device = get("dev"), local = get("ifconfig_local");
    if (device.empty() || !isIPv4(local)) return out;
    const auto add = [&](const std::string& server, PathProber::Target::Kind kind) {
        // Our own address would be answered by this host, whatever became of the path.
        if (server == local || !isIPv4(server)) return;
        PathProber::Target target{device, local, server, kind};
        if (std::find(out.begin(), out.end(), target) == out.end()) out.push_back(std::move(target));
    };
    for (const auto& server : dnsServers_)
        add(server, PathProber::Target::Kind::dns);
    add(get("route_vpn_gateway"), PathProber::Target::Kind::echo);
    add(get("ifconfig_remote"), PathProber::Target::Kind::echo);
    for (const auto& host : hosts_)
        add(host, PathProber::Target::Kind::echo);
    return out;
}

void PathHealth::connected() {
    connected_ = true;
    ++connects_;
    answersProbes_ = false;
    sentBeforeConnect_ = probesSent_;
    aimAt(0);
    judge();
}

void PathHealth::reconnecting() {
    connected_ = false;
    answersProbes_ = false;
    cancel(learnTimer_);
    judge();
}

void PathHealth::hold() {
    connected_ = false;
    answersProbes_ = false;
    cancel(learnTimer_);
    watch_.reset();
    cancel(watchTimer_);
}

void PathHealth::end() {
    hold();
    prober_.reset();
    aimed_.reset();
}

// Aims a new prober at the first target from `index` on that takes one; its socket is made for
// this connection's device, and nothing sent before reaches it.
void PathHealth::aimAt(size_t index) {
    cancel(learnTimer_);
    prober_.reset();
    aimed_.reset();
    const auto list = targets();
    for (candidate_ = index; candidate_ < list.size(); ++candidate_) {
        auto prober = makeProber_ ? makeProber_() : nullptr;
        if (!prober || !prober->aim(list[candidate_])) continue;
        prober_ = std::move(prober);
        aimed_ = list[candidate_];
        base_ = probesSent_;
        learningLeft_ = kLearningProbes;
        learnStep();
        return;
    }
    hooks_.log(
        std::string(list.empty() ? "the tunnel has no address to probe"
                                 : "the server answers no probe through the tunnel") +
        ": a path is restarted " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(RecoveryWatch::kNoRoundTripBound).count()) +
        " s after a change of the network, whatever it carries");
}

void PathHealth::learnStep() {
    learnTimer_ = 0;
    if (answersProbes_ || !connected_ || !prober_) return;
    if (learningLeft_ <= 0) {
        aimAt(candidate_ + 1);
        return;
    }
    --learningLeft_;
    send();
    learnTimer_ = loop_.after(RecoveryWatch::kProbeEvery, [this] { learnStep(); });
}

void PathHealth::send() {
    if (!prober_) return;
    if (const uint64_t number = prober_->send()) probesSent_ = base_ + number;
}

void PathHealth::readAnswers() {
    if (!prober_) return;
    for (const uint64_t number : prober_->answers())
        newestAnswered_ = std::max(newestAnswered_, base_ + number);
    if (newestAnswered_ > sentBeforeConnect_ && !answersProbes_ && connected_) {
        answersProbes_ = true;
        cancel(learnTimer_);
        hooks_.log("the server answers probes through the tunnel: " + describe(*aimed_));
    }
    judge();
}

RecoveryWatch::Session PathHealth::session() const {
    return {connected_, connects_, probesSent_, newestAnswered_, answersProbes_};
}

void PathHealth::networkChanged(Clock::Duration after) {
    watch_.emplace(loop_.clock().now(), after, session());
    // Nothing answered when this connection began (the path may have been down then): each
    // target is asked again, and an answer from any is a round trip.
    if (connected_ && !answersProbes_ && !learnTimer_) aimAt(0);
    judge();
}

// Called when openvpn's state changes, an answer comes, and when the watch looks again.
void PathHealth::judge() {
    if (!watch_) return;
    cancel(watchTimer_);
    const auto now = loop_.clock().now();
    const auto verdict = watch_->judge(now, session());
    if (!verdict.note.empty()) hooks_.log(verdict.note);
    switch (verdict.kind) {
    case RecoveryWatch::Verdict::Kind::recovered: {
        // Connected all along: whoever was told that the network went hears it is back.
        const bool allAlong = connects_ == watch_->connectsAtChange();
        watch_.reset();
        if (allAlong) hooks_.recovered();
        break;
    }
    case RecoveryWatch::Verdict::Kind::waiting:
        if (verdict.probe) send();
        watchTimer_ = loop_.after(verdict.lookAgain - now, [this] {
            watchTimer_ = 0;
            judge();
        });
        break;
    case RecoveryWatch::Verdict::Kind::restart:
        watch_.reset();
        hooks_.restart();
        break;
    }
}

} // namespace vorka::tunnel
