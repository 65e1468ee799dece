// The socket server on its own loop: whatever a request makes throw is answered under its id and
// logged, and the loop serves on; sockets passed to it outlive it, and root's serves root alone.
#include "VpndTestBed.h"

#include "platform/ipc/UnixSocket.h"
#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"
#include "vpnd/Server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <grp.h>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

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
    const auto held = ipc::UnixSocket::listenOn(path, {.mode = 0660, .group = std::nullopt, .backlog = 64});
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

// Root's helpers' socket serves root alone, by its peer's credentials, even where its mode would let
// anyone in; the members' socket beside it serves on. A socket the daemon made goes with it.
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
    poster.post([&] { loop.quit(); });
    thread.join();
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_FALSE(std::filesystem::exists(members));
    EXPECT_NE(sink->text().find("uid 65534 reached root's socket"), std::string::npos) << sink->text();
}

} // namespace
} // namespace vorka::test
