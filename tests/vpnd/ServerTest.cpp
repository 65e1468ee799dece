// The socket server on its own loop: whatever a request makes throw is answered under its id and
// logged, and the loop serves on; sockets passed to it outlive it, and root's serves root alone.
#include "VpndTestBed.h"

#include "platform/clock/Clock.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"
#include "vpnd/Server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::test {
namespace {

using nlohmann::json;

TEST(VpndServerTest, ARequestThatMakesAnythingThrowIsAnsweredUnderItsIdAndServingGoesOn) {
    const TempFolder folder("vorka-server");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    vpnd::EventLoop loop{Clock::system()};
    // The test's own group: its client is a member, whoever runs it.
    const group* own = ::getgrgid(::getgid());
    ASSERT_TRUE(own);
    vpnd::Server server(loop, {.socketPath = folder.string() + "/vpnd.sock", .group = own->gr_name}, logger);
    server.handle("json", [](const vpnd::Request& request) { (void)request.body().at("missing"); });
    server.handle("runtime", [](const vpnd::Request&) { throw std::runtime_error("the disk is gone"); });
    server.handle("system", [](const vpnd::Request&) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "writing");
    });
    server.handle("other", [](const vpnd::Request&) { throw 42; });
    server.handle("version", [](const vpnd::Request& request) { request.reply({{"version", 1}}); });
    server.listen();
    vpnd::LoopPoster poster(loop);
    std::jthread thread([&] { loop.run(); });

    RawClient client(folder.string() + "/vpnd.sock");
    const struct {
        const char* op;
        const char* message;
    } cases[] = {
        {"json", "malformed request: "},
        {"runtime", "the request could not be served"},
        {"system", "the request could not be served"},
        {"other", "the request could not be served"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        client.sendLine(json{{"id", ++id}, {"op", c.op}}.dump());
        const auto reply = client.receive(30s);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_EQ((*reply)["error"]["message"].get<std::string>().rfind(c.message, 0), 0u) << *reply;
    }
    client.sendLine(R"({"id":"last","op":"version"})");
    EXPECT_EQ(client.receive(30s), (json{{"id", "last"}, {"ok", true}, {"version", 1}}));
    poster.post([&] { loop.quit(); });
    thread.join();
    // The first fault is logged with its reason; the journal hears of at most one a second.
    EXPECT_NE(sink->text().find("the disk is gone"), std::string::npos) << sink->text();
}

// A listening socket as systemd passes it: blocking, as the socket units leave it.
ipc::UnixSocket heldSocket(const std::string& path) {
    return ipc::UnixSocket::listenOn(
        path,
        {.mode = 0660, .group = std::nullopt, .backlog = 64, .blocking = ipc::UnixSocket::Blocking::yes});
}

// One daemon's life on a socket held for it, as systemd holds vpnd's: VERSION answers every
// request, and the socket is a copy of `held`'s.
class HeldSocketServer {
public:
    HeldSocketServer(const std::string& path, int held, int version) {
        const group* own = ::getgrgid(::getgid());
        server = std::make_unique<vpnd::Server>(
            loop, vpnd::ServerOptions{.socketPath = path, .group = own->gr_name}, logger);
        server->handle("version", [version](const vpnd::Request& request) {
            request.reply({{"version", version}});
        });
        vpnd::ListeningSockets passed;
        passed.emplace(path, ipc::UnixSocket(::fcntl(held, F_DUPFD_CLOEXEC, 3)));
        server->listen(passed);
        EXPECT_TRUE(passed.empty()) << "the socket at its path was not taken";
        thread = std::jthread([this] { loop.run(); });
    }
    // What a stop signal does: no new connection is taken, and those taken are answered.
    void stopAccepting() {
        onLoop([this] { server->stopAccepting(); });
    }
    void stop() {
        onLoop([this] { server->whenQuiet([this] { loop.quit(); }); });
        thread.join();
        server.reset();
    }
    void onLoop(std::function<void()> work) {
        std::promise<void> done;
        poster.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    log::Logger logger{std::make_shared<log::MemorySink>()};
    vpnd::EventLoop loop{Clock::system()};
    vpnd::LoopPoster poster{loop};
    std::unique_ptr<vpnd::Server> server;
    std::jthread thread;
};

// systemd holds the socket across a restart: a request on a connection the stopping daemon took
// is answered by it, one made while it stops waits for the next daemon, and the socket file stays.
TEST(VpndServerTest, ARequestMadeWhileTheDaemonRestartsIsAnsweredByTheNext) {
    const TempFolder folder("vorka-server");
    const std::string path = folder.string() + "/vpnd.sock";
    const auto held = heldSocket(path);
    const json ask = {{"id", 1}, {"op", "version"}};

    auto first = std::make_unique<HeldSocketServer>(path, held.fd(), 1);
    RawClient taken(path);
    taken.sendLine(ask.dump());
    EXPECT_EQ(taken.receive(30s), (json{{"id", 1}, {"ok", true}, {"version", 1}}));
    first->stopAccepting();
    taken.sendLine(ask.dump());
    RawClient waiting(path);
    waiting.sendLine(ask.dump());
    first->stop();
    EXPECT_EQ(taken.receive(30s), (json{{"id", 1}, {"ok", true}, {"version", 1}}))
        << "a request to the stopping daemon went unanswered";
    first.reset();
    EXPECT_TRUE(std::filesystem::is_socket(path)) << "the daemon removed the socket it was passed";

    HeldSocketServer second(path, held.fd(), 2);
    EXPECT_EQ(waiting.receive(30s), (json{{"id", 1}, {"ok", true}, {"version", 2}}));
    RawClient later(path);
    later.sendLine(ask.dump());
    EXPECT_EQ(later.receive(30s), (json{{"id", 1}, {"ok", true}, {"version", 2}}));
    second.stop();
}

// A server on a socket held for it, with a loop of its own whose end the test can wait for.
class StoppingServer {
public:
    StoppingServer(const std::string& path, int held, Clock& clock) : loop(clock) {
        const group* own = ::getgrgid(::getgid());
        server = std::make_unique<vpnd::Server>(
            loop, vpnd::ServerOptions{.socketPath = path, .group = own->gr_name}, logger);
        server->handle("version", [](const vpnd::Request& request) { request.reply({{"version", 1}}); });
        vpnd::ListeningSockets passed;
        passed.emplace(path, ipc::UnixSocket(::fcntl(held, F_DUPFD_CLOEXEC, 3)));
        server->listen(passed);
        thread = std::jthread([this] {
            loop.run();
            end.set_value();
        });
    }
    ~StoppingServer() {
        if (thread.joinable()) poster.post([this] { loop.quit(); });
    }
    // What a stop signal does: no new connection, and those taken served until they are quiet.
    void stop() {
        server->stopAccepting();
        server->whenQuiet([this] { loop.quit(); });
    }
    bool ended() { return endedFuture.wait_for(0s) == std::future_status::ready; }
    bool endsWithin(std::chrono::seconds bound) {
        if (endedFuture.wait_for(bound) != std::future_status::ready) return false;
        thread.join();
        return true;
    }

    log::Logger logger{std::make_shared<log::MemorySink>()};
    vpnd::EventLoop loop;
    vpnd::LoopPoster poster{loop};
    std::unique_ptr<vpnd::Server> server;

private:
    std::promise<void> end;
    std::future<void> endedFuture = end.get_future();
    std::jthread thread;
};

// A stop ends when the taken connections look quiet twice in a row: a request that arrives after
// the first look is answered, even one that arrives after the loop's poll, just before the second
// look (the loop has not seen it, but it waits in the socket).
TEST(VpndServerTest, AStopAnswersARequestThatArrivesAfterItsFirstQuietLook) {
    const TempFolder folder("vorka-server");
    const std::string path = folder.string() + "/vpnd.sock";
    const auto held = heldSocket(path);
    const std::string ask = R"({"id":1,"op":"version"})";
    const json answered = {{"id", 1}, {"ok", true}, {"version", 1}};
    StoppingServer daemon(path, held.fd(), Clock::system());
    RawClient taken(path);
    taken.sendLine(ask);
    ASSERT_EQ(taken.receive(30s), answered);

    // The first look, with the loop held past the second look's time.
    std::promise<void> looked, release, sendNow, sent;
    daemon.poster.post([&] {
        daemon.stop();
        looked.set_value();
        release.get_future().wait();
    });
    looked.get_future().wait();
    std::this_thread::sleep_for(100ms);
    // The loop's next turn runs this after its poll, then the look that is due.
    auto sendFuture = sendNow.get_future();
    daemon.poster.post([&] {
        sendNow.set_value();
        sent.get_future().wait();
    });
    release.set_value();
    const bool stillServing = [&] {
        while (!daemon.ended())
            if (sendFuture.wait_for(10ms) == std::future_status::ready) return true;
        return false;
    }();
    if (stillServing) taken.sendLine(ask);
    sent.set_value();
    ASSERT_TRUE(daemon.endsWithin(30s)) << "the stop did not end";
    daemon.server.reset();
    EXPECT_TRUE(stillServing) << "the stop ended at its first quiet look";
    EXPECT_EQ(taken.receive(5s), answered)
        << "a request that came after the first quiet look went unanswered";
}

// A member who keeps asking never looks quiet: the stop still ends, 2 s after it began.
TEST(VpndServerTest, AStopEndsAtItsBoundWhileAClientKeepsAsking) {
    const TempFolder folder("vorka-server");
    const std::string path = folder.string() + "/vpnd.sock";
    const auto held = heldSocket(path);
    ManualClock clock(ManualClock::Mode::manual);
    StoppingServer daemon(path, held.fd(), clock);
    RawClient asking(path);
    std::atomic<int> answers = 0;
    std::atomic<bool> enough = false;
    // Writes requests as fast as the server takes them and reads its answers, until it closes.
    std::jthread asker([&, fd = asking.fd()] {
        std::string many;
        for (int i = 0; i < 200; ++i)
            many += R"({"id":1,"op":"version"})"
                    "\n";
        std::size_t offset = 0;
        char buffer[65536];
        while (!enough) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (p.revents & POLLIN) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0) return;
                if (n > 0) answers += static_cast<int>(std::count(buffer, buffer + n, '\n'));
            }
            if (p.revents & POLLOUT) {
                const ssize_t n =
                    ::send(fd, many.data() + offset, many.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) return;
                if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % many.size();
            }
            if (p.revents & (POLLHUP | POLLERR)) return;
        }
    });
    for (int i = 0; i < 3000 && answers == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(answers.load(), 0);

    std::promise<void> stopped;
    daemon.poster.post([&] {
        daemon.stop();
        stopped.set_value();
    });
    stopped.get_future().wait();
    clock.advance(2100ms);
    const bool ended = daemon.endsWithin(30s);
    enough = true;
    EXPECT_TRUE(ended) << "a client that keeps asking held the stop past its bound";
}

// Root's helpers' socket serves root alone, by its peer's credentials, even where its mode would let
// anyone in; the members' socket beside it serves on, until the daemon serves root alone. A socket
// the daemon made goes with it.
TEST(VpndServerTest, RootsSocketServesRootAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const TempFolder folder("vorka-server");
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const std::string members = folder.string() + "/vpnd.sock", root = folder.string() + "/root.sock";
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    vpnd::EventLoop loop{Clock::system()};
    auto server = std::make_unique<vpnd::Server>(
        loop,
        vpnd::ServerOptions{
            .socketPath = members, .group = "nogroup", .socketMode = 0666, .rootSocketPath = root},
        logger);
    server->handle("version", [](const vpnd::Request& request) { request.reply({{"version", 1}}); });
    server->listen();
    ASSERT_EQ(std::filesystem::status(root).permissions(), std::filesystem::perms(0600));
    std::filesystem::permissions(root, std::filesystem::perms(0666));
    vpnd::LoopPoster poster(loop);
    std::jthread thread([&] { loop.run(); });

    const std::string ask = R"({"id":1,"op":"version"})";
    const json answered = {{"id", 1}, {"ok", true}, {"version", 1}};
    RawClient stranger(root, 65534, 65534);
    stranger.sendLine(ask, true);
    EXPECT_EQ(stranger.receive(30s), std::nullopt) << "root's socket served uid 65534";
    RawClient member(members, 65534, 65534);
    member.sendLine(ask);
    EXPECT_EQ(member.receive(30s), answered);
    RawClient own(root);
    own.sendLine(ask);
    EXPECT_EQ(own.receive(30s), answered);

    // A daemon that no other follows, ending its tunnels, serves root alone on either socket.
    std::promise<void> alone;
    poster.post([&] {
        server->serveRootAlone();
        alone.set_value();
    });
    alone.get_future().wait();
    RawClient late(members, 65534, 65534);
    late.sendLine(ask, true);
    EXPECT_EQ(late.receive(30s), std::nullopt) << "a member's new connection was served";
    RawClient rootOnMembers(members);
    rootOnMembers.sendLine(ask);
    EXPECT_EQ(rootOnMembers.receive(30s), answered);
    member.sendLine(ask);
    EXPECT_EQ(member.receive(30s), answered) << "a connection taken before went unanswered";
    poster.post([&] { loop.quit(); });
    thread.join();
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_FALSE(std::filesystem::exists(members));
    EXPECT_NE(sink->text().find("uid 65534 reached root's socket"), std::string::npos) << sink->text();
}

constexpr uid_t kMember = 65534; // nobody, in nogroup: the server's group below
constexpr gid_t kMembers = 65534;

// A server of group nogroup on a loop of its own, with handlers that keep the order in which they
// ran ("mark") and answer from elsewhere ("later").
class ServerOnItsLoop {
public:
    ServerOnItsLoop() {
        std::filesystem::permissions(folder_.string(), std::filesystem::perms(0755));
        server.handle("mark", [this](const vpnd::Request& request) {
            served_.push_back(request.body().value("who", std::string()));
            request.reply();
        });
        server.handle("later", [this](const vpnd::Request& request) {
            served_.push_back("later");
            server.holdUser(request.peer().uid);
            kept_.push_back(request);
        });
        server.handle("shout", [this](const vpnd::Request& request) {
            // Far more than one that stopped reading may leave unread.
            for (int i = 0; i < 8; ++i)
                server.publish(request.peer().uid,
                               {{"event", "shout"}, {"text", std::string(256 * 1024, 'x')}});
            request.reply();
        });
        server.listen();
        thread_ = std::jthread([this] { loop.run(); });
    }
    ~ServerOnItsLoop() {
        poster_.post([this] { loop.quit(); });
    }

    std::string path() const { return folder_.string() + "/vpnd.sock"; }
    // Runs on the loop and waits for it.
    template <class F> auto onLoop(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        poster_.post([&] { task(); });
        return result.get();
    }
    // Holds the loop until the returned function is called: what clients send meanwhile is all
    // there for its next poll.
    std::function<void()> holdLoop() {
        auto entered = std::make_shared<std::promise<void>>();
        auto release = std::make_shared<std::promise<void>>();
        poster_.post([entered, release] {
            entered->set_value();
            release->get_future().wait();
        });
        entered->get_future().wait();
        return [release] { release->set_value(); };
    }
    std::vector<std::string> served() {
        return onLoop([this] { return served_; });
    }
    // Answers what "later" kept and lets its user's requests go on, as one step of the loop.
    void answerKept() {
        onLoop([this] {
            served_.push_back("answered");
            for (const auto& request : kept_) {
                server.resumeUser(request.peer().uid);
                request.reply();
            }
            kept_.clear();
            return 0;
        });
    }

private:
    TempFolder folder_{"vorka-server"};

public:
    std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
    log::Logger logger{sink};
    vpnd::EventLoop loop{Clock::system()};
    vpnd::Server server{loop, {.socketPath = path(), .group = "nogroup"}, logger};

private:
    std::vector<std::string> served_;
    std::vector<vpnd::Request> kept_;
    vpnd::LoopPoster poster_{loop};
    std::jthread thread_;
};

json answerTo(RawClient& client, const json& id) {
    for (auto reply = client.receive(30s); reply; reply = client.receive(30s))
        if (reply->value("id", json()) == id) return *reply;
    return nullptr;
}

// A client dropped while it waits in line for its turn (it stopped reading while another of its
// user's requests sent it more than it may leave unread) leaves the line: its turn must not come.
TEST(VpndServerTest, AClientDroppedWhileInLineLosesItsTurnAndServingGoesOn) {
    ServerOnItsLoop bed;
    RawClient loud(bed.path());
    loud.sendLine(R"({"id":0,"op":"mark"})");
    ASSERT_EQ(answerTo(loud, 0).value("ok", false), true);
    RawClient deaf(bed.path());
    deaf.sendLine(R"({"id":0,"op":"subscribe"})");
    ASSERT_EQ(answerTo(deaf, 0).value("ok", false), true);

    // More than one share of requests: in line behind the shout whichever is served first.
    std::string many;
    for (int i = 1; i <= 40; ++i)
        many += json{{"id", i}, {"op", "mark"}, {"who", "deaf"}}.dump() + "\n";
    const auto release = bed.holdLoop();
    deaf.sendLine(many.substr(0, many.size() - 1));
    loud.sendLine(R"({"id":1,"op":"shout"})");
    release();

    EXPECT_EQ(answerTo(loud, 1).value("ok", false), true);
    loud.sendLine(R"({"id":2,"op":"mark","who":"loud"})");
    EXPECT_EQ(answerTo(loud, 2).value("ok", false), true) << "the server no longer serves";
    EXPECT_NE(bed.sink->text().find("does not read its replies; dropped"), std::string::npos)
        << bed.sink->text();
}

// A user gets one share of a round however many connections it holds: another user's request
// waits for one share at most, not one for each of the first user's connections.
TEST(VpndServerTest, AUserOnManyConnectionsGetsOneShareARound) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    ServerOnItsLoop bed;
    std::vector<std::unique_ptr<RawClient>> root;
    for (int i = 0; i < 8; ++i)
        root.push_back(std::make_unique<RawClient>(bed.path()));
    RawClient member(bed.path(), kMember, kMembers);

    std::string lines;
    for (int i = 1; i <= 20; ++i)
        lines += json{{"id", i}, {"op", "mark"}, {"who", "root"}}.dump() + "\n";
    lines.pop_back();
    const auto release = bed.holdLoop();
    for (auto& client : root)
        client->sendLine(lines);
    member.sendLine(R"({"id":1,"op":"mark","who":"member"})");
    release();

    ASSERT_EQ(answerTo(member, 1).value("ok", false), true);
    for (auto& client : root)
        ASSERT_EQ(answerTo(*client, 20).value("ok", false), true);
    const auto served = bed.served();
    const auto before = std::find(served.begin(), served.end(), "member") - served.begin();
    ASSERT_LT(before, static_cast<long>(served.size()));
    // One share is 16 requests.
    EXPECT_LE(before, 16) << "root's requests served before the member's";
}

// A user held for an answer made elsewhere is served again only after it, on every connection;
// other users are served meanwhile.
TEST(VpndServerTest, AHeldUsersNextRequestsWaitForTheAnswerAndOthersDoNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    ServerOnItsLoop bed;
    RawClient first(bed.path()), second(bed.path());
    RawClient member(bed.path(), kMember, kMembers);

    // The next request comes in the same read: the held one ends the share, and it waits too.
    first.sendLine(R"({"id":1,"op":"later"})"
                   "\n"
                   R"({"id":2,"op":"mark","who":"root's first"})");
    for (int i = 0; i < 3000 && bed.served().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bed.served(), std::vector<std::string>{"later"});
    second.sendLine(R"({"id":1,"op":"mark","who":"root's second"})");
    member.sendLine(R"({"id":1,"op":"mark","who":"member"})");
    ASSERT_EQ(answerTo(member, 1).value("ok", false), true);
    // Only held users in line: the loop waits in its poll for the answer, and does not turn.
    const auto turns = bed.onLoop([&] { return bed.loop.turns(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(bed.onLoop([&] { return bed.loop.turns(); }) - turns, 3u) << "the loop spins for held users";
    bed.answerKept();
    EXPECT_EQ(answerTo(first, 1).value("ok", false), true);
    EXPECT_EQ(answerTo(first, 2).value("ok", false), true);
    EXPECT_EQ(answerTo(second, 1).value("ok", false), true);

    auto served = bed.served();
    const auto at = [&](const std::string& what) { return std::find(served.begin(), served.end(), what); };
    ASSERT_EQ(served.size(), 5u);
    EXPECT_LT(at("later"), at("member"));
    EXPECT_LT(at("member"), at("answered"));
    EXPECT_GT(at("root's first"), at("answered"));
    EXPECT_GT(at("root's second"), at("answered"));
}

} // namespace
} // namespace vorka::test
