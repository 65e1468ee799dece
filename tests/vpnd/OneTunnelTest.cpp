// One run owns the machine's routes and resolver at a time, whatever its kind: a member's new
// start ends their running tunnel first, another user's start is refused. charon is a stand-in
// here that answers the VICI commands vpnd sends and holds the ones a test names.
#include "VpndTestBed.h"

#include "platform/netext/VPNError.h"
#include "tests/support/TempFolder.h"
#include "vpnd/vici/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using netext::VPNError;
using nlohmann::json;
using vici::Packet;
using vici::PacketType;

constexpr uid_t kNobody = 65534;

// Answers every command with success (and empty lists where vpnd reads one); a held command is
// answered once the test releases it.
class FakeCharon {
public:
    FakeCharon() {
        path_ = dir_.string() + "/charon.vici";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, path_.size());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeCharon() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            ::close(fd);
    }

    const std::string& path() const { return path_; }
    void hold(const std::string& command) {
        std::lock_guard lock(mutex_);
        held_.insert(command);
    }
    void release(const std::string& command) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(command);
        }
        wake();
    }
    // Whether vpnd sent the command (since the start) within the time given.
    bool seen(const std::string& command, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return seen_.count(command) > 0; });
    }

private:
    void wake() { (void)!::write(wake_[1], "x", 1); }

    static void answer(int fd, const std::string& command) {
        vici::Message message;
        if (command == "get-shared" || command == "get-keys")
            message.addList("keys", {});
        else
            message.addValue("success", "yes");
        const std::string bytes = vici::encodePacket({PacketType::cmdResponse, {}, message});
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void serve() {
        std::map<int, vici::PacketReader> peers;
        std::vector<std::pair<int, std::string>> parked;
        for (;;) {
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const auto& [fd, reader] : peers)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
            }
            if (fds[0].revents)
                peers.emplace(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC), vici::PacketReader());
            if (fds[1].revents) {
                char c[64];
                (void)!::read(wake_[0], c, sizeof c);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const int fd = fds[i].fd;
                char buffer[8192];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(fd);
                    peers.erase(fd);
                    std::erase_if(parked, [fd](const auto& p) { return p.first == fd; });
                    continue;
                }
                auto& reader = peers.at(fd);
                reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                while (auto packet = reader.next()) {
                    if (packet->type == PacketType::eventRegister ||
                        packet->type == PacketType::eventUnregister) {
                        const std::string bytes = vici::encodePacket({PacketType::eventConfirm, {}, {}});
                        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                        continue;
                    }
                    if (packet->type != PacketType::cmdRequest) continue;
                    std::lock_guard lock(mutex_);
                    seen_.insert(packet->name);
                    changed_.notify_all();
                    if (held_.count(packet->name))
                        parked.emplace_back(fd, packet->name);
                    else
                        answer(fd, packet->name);
                }
            }
            std::lock_guard lock(mutex_);
            std::erase_if(parked, [&](const auto& p) {
                if (held_.count(p.second)) return false;
                answer(p.first, p.second);
                return true;
            });
        }
        for (const auto& [fd, reader] : peers)
            ::close(fd);
    }

    TempFolder dir_{"vorka-charon"};
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_, seen_;
    bool stopping_ = false;
};

// One connection's status events in the order vpnd published them.
class Statuses {
public:
    explicit Statuses(const std::string& socketPath) : raw_(socketPath) {
        raw_.sendLine(json{{"id", 1}, {"op", "subscribe"}}.dump());
        for (auto m = raw_.receive(); m; m = raw_.receive())
            if (m->value("id", 0) == 1) return;
        throw std::runtime_error("not subscribed");
    }
    // Reads on until IDENTIFIER reports STATUS; false when it does not in time.
    bool reach(const std::string& identifier, int status, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->first == identifier && it->second == status) {
                    pending_.erase(pending_.begin(), std::next(it));
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            const auto m = raw_.receive(left);
            if (!m) return false;
            if (m->value("event", "") != "status") continue;
            pending_.emplace_back((*m)["identifier"].get<std::string>(), (*m)["status"].get<int>());
            seen_.push_back(pending_.back());
        }
    }
    const std::vector<std::pair<std::string, int>>& seen() const { return seen_; }

private:
    RawClient raw_;
    std::vector<std::pair<std::string, int>> pending_, seen_;
};

json ask(RawClient& raw, json request) {
    static int id = 100;
    request["id"] = ++id;
    raw.sendLine(request.dump());
    for (auto m = raw.receive(10s); m; m = raw.receive(10s))
        if (m->value("id", 0) == id) return *m;
    throw std::runtime_error("no answer to " + request.dump());
}

// The member's OpenVPN run and IKEv2 connection follow one another in either order: the new
// start ends the running tunnel, waits in "connecting" until that one has let go of the network
// (its provider gone, or charon done with it), and only then begins.
TEST(OneTunnelTest, AMembersStartOfTheOtherKindEndsTheRunningTunnelFirstInEitherOrder) {
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--stop-grace-ms", "10000"}}};
    Statuses events(bed.socketPath());
    RawClient raw(bed.socketPath());
    const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const std::string line = saved["profile"]["identifier"];
    ASSERT_EQ(
        ask(raw,
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);

    // OpenVPN, then IKEv2.
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
    auto first = bed.nextProvider();
    ASSERT_TRUE(first);
    first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
    ASSERT_TRUE(events.reach(line, 3));
    ASSERT_EQ(ask(raw, {{"op", "personal.start"}})["ok"], true);
    EXPECT_TRUE(events.reach("personal", 2));
    first->expect("stop");
    EXPECT_FALSE(charon.seen("load-conn", 500ms)) << "IKEv2 began under the running OpenVPN tunnel";
    first->exit();
    EXPECT_TRUE(events.reach(line, 1));
    EXPECT_TRUE(events.reach("personal", 3)) << "IKEv2 did not connect once the OpenVPN run had gone";
    EXPECT_TRUE(charon.seen("initiate", 0ms));

    // IKEv2, then OpenVPN.
    charon.hold("terminate");
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
    EXPECT_TRUE(events.reach(line, 2));
    ASSERT_TRUE(charon.seen("terminate"));
    EXPECT_FALSE(bed.nextProvider(500ms)) << "the provider began while charon still held the tunnel";
    charon.release("terminate");
    EXPECT_TRUE(events.reach("personal", 1));
    auto second = bed.nextProvider();
    ASSERT_TRUE(second) << "the OpenVPN run did not begin once IKEv2 had gone";
    second->send({{"reply", second->expect("start")["id"]}, {"error", nullptr}});
    EXPECT_TRUE(events.reach(line, 3));

    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
    second->expect("stop");
    second->exit();
    EXPECT_TRUE(events.reach(line, 1));
}

// Two OpenVPN profiles of one member: the second start ends the first run, and the app's
// question to the waiting one is answered by its own provider once that has begun.
TEST(OneTunnelTest, AMembersSecondOpenVPNProfileBeginsOnlyOnceTheFirstRunHasGone) {
    VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"}, {"--stop-grace-ms", "10000"}}};
    Statuses events(bed.socketPath());
    RawClient raw(bed.socketPath());
    std::string ids[2];
    for (int i = 0; i < 2; ++i) {
        const auto saved =
            ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line " + std::to_string(i))}});
        ASSERT_EQ(saved["ok"], true) << saved;
        ids[i] = saved["profile"]["identifier"];
    }
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[0]}})["ok"], true);
    auto first = bed.nextProvider();
    ASSERT_TRUE(first);
    first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
    ASSERT_TRUE(events.reach(ids[0], 3));

    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[1]}})["ok"], true);
    EXPECT_TRUE(events.reach(ids[1], 2));
    first->expect("stop");
    EXPECT_FALSE(bed.nextProvider(500ms)) << "a second provider ran beside the first";
    // The app asks how its start goes while it waits: the answer comes from the new provider.
    RawClient asker(bed.socketPath());
    asker.sendLine(
        json{{"id", 7}, {"op", "sendMessage"}, {"identifier", ids[1]}, {"data", "c3RhdHVz"}}.dump());
    first->exit();
    EXPECT_TRUE(events.reach(ids[0], 1));
    auto second = bed.nextProvider();
    ASSERT_TRUE(second);
    second->send({{"reply", second->expect("start")["id"]}, {"error", nullptr}});
    const auto question = second->expect("appMessage");
    second->send({{"reply", question["id"]}, {"data", "b2s="}});
    const auto answer = asker.receive(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["data"], "b2s=") << *answer;
    EXPECT_TRUE(events.reach(ids[1], 3));
    // Nothing was published for the second profile before the first had ended.
    const auto& seen = events.seen();
    const auto firstEnded = std::find(seen.begin(), seen.end(), std::pair{ids[0], 1});
    const auto secondUp = std::find(seen.begin(), seen.end(), std::pair{ids[1], 3});
    EXPECT_LT(firstEnded, secondUp);

    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", ids[1]}})["ok"], true);
    second->expect("stop");
    second->exit();
    EXPECT_TRUE(events.reach(ids[1], 1));
}

// Another user's IKEv2 connection holds root off from its start (while charon is still bringing
// it up) until charon has let go of it, also after its configuration was removed.
TEST(OneTunnelTest, AnotherUsersIKEv2HoldsOffEveryStartUntilCharonHasLetGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--stop-grace-ms", "10000"}}};
    const auto asMember = [&](json request) {
        request["id"] = 1;
        return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
    };
    RawClient raw(bed.socketPath());
    const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("root's line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const std::string line = saved["profile"]["identifier"];
    const auto rootStart = [&] { return ask(raw, {{"op", "start"}, {"identifier", line}}); };
    const auto refused = [](const json& reply) {
        return reply["ok"] == false && reply["error"]["code"] == int(VPNError::Code::anotherUserConnected);
    };
    ASSERT_EQ(
        asMember(
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);

    charon.hold("initiate");
    ASSERT_EQ(asMember({{"op", "personal.start"}})["ok"], true);
    ASSERT_TRUE(charon.seen("initiate"));
    EXPECT_TRUE(refused(rootStart())) << "root started while the member's IKEv2 was connecting";

    charon.hold("terminate");
    charon.release("initiate");
    for (int i = 0; i < 100 && asMember({{"op", "personal.load"}})["configuration"]["status"] != 3; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(asMember({{"op", "personal.load"}})["configuration"]["status"], 3);
    EXPECT_TRUE(refused(rootStart())) << "root started while the member's IKEv2 was up";

    // Removed: the configuration is gone at once, charon's connection only once it has ended.
    ASSERT_EQ(asMember({{"op", "personal.remove"}})["ok"], true);
    ASSERT_TRUE(charon.seen("terminate"));
    EXPECT_TRUE(refused(rootStart())) << "root started while charon still held the member's tunnel";
    EXPECT_FALSE(bed.nextProvider(300ms));

    charon.release("terminate");
    json reply;
    for (int i = 0; i < 100 && refused(reply = rootStart()); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reply["ok"], true) << reply;
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->expect("start");
    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
    provider->expect("stop");
    provider->exit();
    EXPECT_TRUE(provider->waitGone());
}

} // namespace
} // namespace vorka::test
