// The resolver writer in this process, on a real socket, with a temporary folder for /etc and one
// for its state; vpnd's side is the real client.
#include "resolver/ResolverService.h"
#include "platform/ipc/JsonLine.h"
#include "platform/net/ResolverWriterClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Another program's way: a whole new file renamed over the old one, as NetworkManager writes.
void renameOver(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".nm-tmp";
    std::ofstream(temporary) << text;
    fs::rename(temporary, path);
}

class ResolverServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(etc);
        fs::create_directories(state);
        start();
    }
    void TearDown() override {
        service->stop();
        thread.join();
    }
    // On `listening`, a socket already listening where the writer's is; a new one by default.
    void start(int listening = -1) {
        service = std::make_unique<resolver::ResolverService>(
            file.string(), (state / "resolv.conf.saved").string(),
            listening >= 0 ? listening : resolver::listenOn(socket.string()),
            resolver::ServiceLog{[this](const std::string& text) { note(text); },
                                 [this](const std::string& text) { note("error: " + text); }},
            requestTimeout, pauses);
        thread = std::jthread([this] { service->run(); });
    }
    // As a crash and a start by its socket would: nothing of the old one's memory is left.
    void restart() {
        TearDown();
        service.reset();
        start();
    }

    // Whether the file comes to hold `text`; what it held last otherwise.
    std::string settlesOn(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string now;
        while ((now = read(file)) != text && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return now;
    }
    void note(const std::string& text) {
        std::lock_guard lock(mutex);
        logged.push_back(text);
    }
    std::string logText() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& line : logged)
            out += line + "\n";
        return out;
    }
    // Whether `text` is logged within 30 s: the service logs after it has read vpnd's answer.
    bool logs(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (logText().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return logText().find(text) != std::string::npos;
    }

    test::TempFolder folder{"vorka-resolver"};
    fs::path etc = folder.path() / "etc", state = folder.path() / "state";
    fs::path file = etc / "resolv.conf";
    fs::path socket = folder.path() / "resolver.sock";
    net::DNSSettings dns{{"10.8.0.1"}, {"corp.example"}, std::nullopt};
    const std::string ours = net::ResolvConfDnsConfigurator::fileContent("tun0", dns);
    std::mutex mutex;
    std::vector<std::string> logged;
    std::unique_ptr<resolver::ResolverService> service;
    std::jthread thread;
    std::chrono::milliseconds requestTimeout = resolver::ResolverService::kRequestTimeout;
    resolver::NoticePauses pauses;
};

// NetworkManager renames a new file over the tunnel's during the tunnel (twice, as on a Wi-Fi
// change and a new lease): the tunnel's servers come back at once, and at disconnect the last
// file it wrote is what stays.
TEST_F(ResolverServiceTest, AFileRenamedOverOursDuringTheTunnelIsReplacedAndRestoredAtDisconnect) {
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    EXPECT_EQ(read(file), ours);

    for (const char* lease : {"nameserver 192.0.2.54\n", "nameserver 192.0.2.57\n"}) {
        renameOver(file, lease);
        EXPECT_EQ(settlesOn(ours), ours) << "the tunnel's file did not come back after " << lease;
    }
    EXPECT_NE(logText().find("was replaced during the tunnel"), std::string::npos) << logText();

    // A writer started anew holds the tunnel's file as well.
    restart();
    renameOver(file, "nameserver 192.0.2.55\n");
    EXPECT_EQ(settlesOn(ours), ours);

    client.revert();
    EXPECT_EQ(read(file), "nameserver 192.0.2.55\n");
    EXPECT_FALSE(fs::exists(state / "resolv.conf.saved"));
    // After the tunnel nothing is watched: another write stays.
    renameOver(file, "nameserver 192.0.2.56\n");
    client.apply("tun0", dns);
    client.revert();
    EXPECT_EQ(read(file), "nameserver 192.0.2.56\n");
}

// NetworkManager's symlink mode and resolvconf: /etc/resolv.conf is a link into /run. The link is
// replaced by our file (never written through), what its manager writes meanwhile goes to its own
// file, and the link comes back at disconnect; a new link put there during the tunnel is the one
// that comes back.
TEST_F(ResolverServiceTest, ALinkIntoRunIsReplacedDuringTheTunnelAndPutBack) {
    const fs::path run = folder.path() / "run";
    fs::create_directories(run);
    std::ofstream(run / "resolv.conf") << "nameserver 192.0.2.53\n";
    fs::create_symlink(run / "resolv.conf", file);
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read(file), ours);
    EXPECT_EQ(read(run / "resolv.conf"), "nameserver 192.0.2.53\n") << "written through the link";
    std::ofstream(run / "resolv.conf") << "nameserver 192.0.2.60\n";
    client.revert();
    ASSERT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), run / "resolv.conf");
    EXPECT_EQ(read(file), "nameserver 192.0.2.60\n");

    // NetworkManager in symlink mode finds a plain file and writes its text there as well as in
    // its own file: the link is still what comes back.
    client.apply("tun0", dns);
    std::ofstream(run / "resolv.conf") << "nameserver 192.0.2.62\n";
    renameOver(file, "nameserver 192.0.2.62\n");
    EXPECT_EQ(settlesOn(ours), ours);
    client.revert();
    ASSERT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), run / "resolv.conf");

    client.apply("tun0", dns);
    // resolvconf's package puts its link back while the tunnel is up.
    const fs::path other = run / "other.conf";
    std::ofstream(other) << "nameserver 192.0.2.61\n";
    fs::create_symlink(other, etc / "link.tmp");
    fs::rename(etc / "link.tmp", file);
    EXPECT_EQ(settlesOn(ours), ours);
    client.revert();
    ASSERT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), other);
}

// Another program deletes the resolver file during the tunnel (a plain file and a link; then once
// more after writing its own): the tunnel's comes back at once, and the disconnect leaves the file
// another program last wrote, or the one from before, never none.
TEST_F(ResolverServiceTest, AFileDeletedDuringTheTunnelNeverLeavesTheMachineWithout) {
    const fs::path run = folder.path() / "run";
    fs::create_directories(run);
    std::ofstream(run / "resolv.conf") << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        fs::remove(file);
        if (link)
            fs::create_symlink(run / "resolv.conf", file);
        else
            std::ofstream(file) << "nameserver 192.0.2.53\n";
        client.apply("tun0", dns);
        fs::remove(file);
        EXPECT_EQ(settlesOn(ours), ours);
        // Each deletion is seen, whichever the writer handles first.
        restart();
        fs::remove(file);
        EXPECT_EQ(settlesOn(ours), ours);
        client.revert();
        EXPECT_EQ(fs::is_symlink(file), link);
        EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");

        client.apply("tun0", dns);
        renameOver(file, "nameserver 192.0.2.54\n");
        EXPECT_EQ(settlesOn(ours), ours);
        fs::remove(file);
        EXPECT_EQ(settlesOn(ours), ours);
        client.revert();
        EXPECT_EQ(read(file), "nameserver 192.0.2.54\n");
        EXPECT_FALSE(fs::exists(state / "resolv.conf.saved"));
    }
}

// A program reading the resolver file while tunnels come and go finds the old file or the new one
// whole, never an empty, partial or missing one, on a plain file and on a link.
TEST_F(ResolverServiceTest, AReaderNeverFindsTheFileEmptyPartialOrMissing) {
    const fs::path run = folder.path() / "run";
    fs::create_directories(run);
    const std::string before = "nameserver 192.0.2.53\nsearch home.example\n";
    std::ofstream(run / "resolv.conf") << before;
    net::ResolverWriterClient client(socket.string());
    for (const bool link : {false, true}) {
        fs::remove(file);
        if (link)
            fs::create_symlink(run / "resolv.conf", file);
        else
            std::ofstream(file) << before;
        std::atomic<bool> done{false};
        std::atomic<long> reads{0}, bad{0};
        std::string seen;
        std::jthread reader([&] {
            while (!done) {
                const std::string text = read(file);
                ++reads;
                if (text != before && text != ours && bad++ == 0) seen = text;
            }
        });
        for (int cycle = 0; cycle < 200; ++cycle) {
            client.apply("tun0", dns);
            client.revert();
        }
        // At least as many reads as writes went by, whatever the machine's speed.
        while (reads < 400)
            std::this_thread::yield();
        done = true;
        reader.join();
        EXPECT_EQ(bad, 0) << (link ? "link: " : "file: ") << "read \"" << seen << "\"";
        EXPECT_EQ(read(file), before);
        EXPECT_EQ(fs::is_symlink(file), link);
    }
}

// vpnd's side of a notice: the next connection to LISTENER, its request line, and ANSWER sent back.
nlohmann::json answerNotice(int listener, const std::string& answer) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 30'000) != 1) return nullptr;
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::string line;
    char buffer[1024];
    for (ssize_t n; line.find('\n') == std::string::npos && (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
        line.append(buffer, static_cast<size_t>(n));
    (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(peer);
    return nlohmann::json::parse(line, nullptr, false);
}

// Where the tunnel's file cannot be put back (here: its state folder went, so the newer file
// cannot be kept), vpnd is told why, to end the tunnel; the other program's file stays.
TEST_F(ResolverServiceTest, TellsVpndWhenTheTunnelsFileCannotBePutBack) {
    const fs::path vpndSocket = folder.path() / "vpnd.sock";
    const int listener = resolver::listenOn(vpndSocket.string());
    service->tellOnLoss(vpndSocket.string());
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    fs::remove_all(state);
    renameOver(file, "nameserver 192.0.2.54\n");

    const auto request = answerNotice(listener, "{\"id\":1,\"ok\":true}\n");
    ASSERT_TRUE(request.is_object()) << "vpnd was not told: " << request;
    EXPECT_EQ(request.value("op", ""), "resolver.lost");
    EXPECT_NE(request.value("reason", "").find("could not be put back"), std::string::npos) << request;
    ::close(listener);
    EXPECT_EQ(read(file), "nameserver 192.0.2.54\n");
    EXPECT_NE(logText().find("error: cannot put the tunnel's DNS servers back"), std::string::npos)
        << logText();
}

// vpnd is not there yet (restarting), then refuses, then has it: the notice is sent until vpnd
// answers it, and a loss told meanwhile follows once it has.
TEST_F(ResolverServiceTest, ANoticeIsSentAgainUntilVpndHasIt) {
    const fs::path vpndSocket = folder.path() / "vpnd.sock";
    service->tellOnLoss(vpndSocket.string());
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    fs::remove_all(state);
    renameOver(file, "nameserver 192.0.2.54\n");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (logText().find("cannot tell vorka-vpnd yet") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(logText().find("cannot tell vorka-vpnd yet"), std::string::npos) << logText();
    const int listener = resolver::listenOn(vpndSocket.string());
    renameOver(file, "nameserver 192.0.2.55\n");

    const auto refused = answerNotice(listener, R"({"id":1,"ok":false,"error":{"code":1,"message":"busy"}})"
                                                "\n");
    EXPECT_EQ(refused.value("op", ""), "resolver.lost") << refused;
    EXPECT_EQ(answerNotice(listener, "{\"id\":1,\"ok\":true}\n").value("op", ""), "resolver.lost");
    // The second loss, after the first was answered.
    EXPECT_EQ(answerNotice(listener, "{\"id\":1,\"ok\":true}\n").value("op", ""), "resolver.lost");
    ::close(listener);
    EXPECT_TRUE(logs("vorka-vpnd was told at try")) << logText();
    EXPECT_EQ(logText().find("gave up"), std::string::npos) << logText();
}

// vpnd refuses the notice over and over (busy a long while): however many tries it has taken, the
// next comes after the longest pause at most. Twenty pauses doubled from 1 ms without a bound
// would take over 17 minutes; here they take a fifth of a second.
TEST_F(ResolverServiceTest, ANoticeRefusedAgainAndAgainIsSentAgainAfterTheLongestPauseAtMost) {
    pauses = {.first = 1ms, .longest = 10ms, .bound = 120s};
    restart();
    const fs::path vpndSocket = folder.path() / "vpnd.sock";
    const int listener = resolver::listenOn(vpndSocket.string());
    service->tellOnLoss(vpndSocket.string());
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    fs::remove_all(state);
    renameOver(file, "nameserver 192.0.2.54\n");

    for (int i = 1; i <= 20; ++i) {
        const auto told = answerNotice(listener, R"({"id":1,"ok":false,"error":{"code":1,"message":"busy"}})"
                                                 "\n");
        ASSERT_TRUE(told.is_object()) << "not sent again after try " << i << "\n" << logText();
        EXPECT_EQ(told.value("op", ""), "resolver.lost");
    }
    EXPECT_EQ(answerNotice(listener, "{\"id\":1,\"ok\":true}\n").value("op", ""), "resolver.lost");
    ::close(listener);
    EXPECT_TRUE(logs("vorka-vpnd was told at try 21")) << logText();
}

// The file from before cannot be put back (something stands where the new file is made): the
// writer logs it as an error, vpnd's revert fails with the reason, and the copy stays for the next.
TEST_F(ResolverServiceTest, AFailedRestoreIsAnErrorAndKeepsTheCopy) {
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string());
    client.apply("tun0", dns);
    fs::create_directory(file.string() + ".vorka-new");
    EXPECT_THROW(client.revert(), std::runtime_error);
    EXPECT_NE(logText().find("error: cannot restore " + file.string()), std::string::npos) << logText();
    EXPECT_EQ(read(state / "resolv.conf.saved"), "nameserver 192.0.2.53\n");
    fs::remove(file.string() + ".vorka-new");
    client.revert();
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
}

// Only what the writer takes reaches it, and it says why it refused.
TEST_F(ResolverServiceTest, RefusesRequestsThatAreNotWhatVpndSends) {
    // Asked on this thread: the service's own stays out of the way (what it has left to run ends).
    service->stop();
    thread.join();
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    const auto apply = [](const std::string& fields) {
        return R"({"id":1,"op":"apply","interface":"tun0",)" + fields + "}";
    };
    for (const std::string& line : std::vector<std::string>{
             apply(R"("servers":["10.8.0.1\nnameserver 6.6.6.6"],"search":[])"),
             apply(R"("servers":["127.0.0.1"],"search":[])"), apply(R"("servers":["0.0.0.0"],"search":[])"),
             R"({"id":1,"op":"apply","interface":"../x","servers":["10.8.0.1"],"search":[]})",
             apply(R"("servers":[],"search":["a..b"])"), apply(R"("servers":"10.8.0.1","search":[])"),
             apply(R"("servers":[1],"search":[])"), apply(R"("servers":[],"search":[],"options":"ndots:9")"),
             apply(R"("servers":["10.8.0.1"])"), R"({"id":1,"op":"write","path":"/etc/shadow"})",
             R"({"op":"revert"})", "revert",
             apply(R"("servers":["10.8.0.1"],"search":[")" + std::string(5000, 'x') + R"("])"), "",
             apply(R"("servers":[1e400],"search":[])"), R"({"id":1e400,"op":"revert"})",
             apply(R"("servers":[],"search":[],"x":)" + std::string(400, '9') + "}")}) {
        const auto reply = ipc::readReply(service->handle(line));
        ASSERT_TRUE(reply) << line;
        EXPECT_FALSE(reply->ok) << line;
        EXPECT_EQ(reply->code, net::kResolverRefused) << line;
        EXPECT_EQ(read(file), "nameserver 192.0.2.53\n") << line;
    }
    const auto done = [&](const std::string& line) {
        const auto reply = ipc::readReply(service->handle(line));
        return reply && reply->ok && reply->id == 1;
    };
    EXPECT_TRUE(done(apply(R"("servers":["10.8.0.1","fd00::1"],"search":["corp.example"])")));
    EXPECT_NE(read(file).find("nameserver 10.8.0.1\nnameserver fd00::1\n"), std::string::npos) << read(file);
    EXPECT_TRUE(done(R"({"id":1,"op":"revert"})"));
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
    thread = std::jthread([this] { service->run(); });
}

// A connection to `path`, as root's other programs would make one; -1 when refused.
int connectTo(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end closes `fd` (after any answer) within a generous bound.
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char buffer[256];
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline;) {
        if (::poll(&p, 1, 100) != 1) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

// Idle root clients and one that sends a byte now and then, never a whole line, hold up nobody:
// vpnd's request is answered while they wait, and each is dropped once its time for a request is up.
TEST_F(ResolverServiceTest, IdleAndSlowClientsHoldUpNobody) {
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i)
        idle.push_back(connectTo(socket));
    const int slow = connectTo(socket);
    std::atomic<bool> done{false};
    std::jthread dripping([&] {
        while (!done && ::send(slow, "a", 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(50ms);
    });
    // Its time-out is what the old writer's wait for 30 idle clients far outlasted.
    net::ResolverWriterClient client(socket.string(), 5s);
    EXPECT_NO_THROW(client.apply("tun0", dns));
    EXPECT_EQ(read(file), ours);
    EXPECT_NO_THROW(client.revert());
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
    EXPECT_TRUE(closedByPeer(slow)) << "a client sending a byte at a time was served for ever";
    done = true;
    dripping.join();
    for (const int fd : idle) {
        EXPECT_TRUE(closedByPeer(fd));
        ::close(fd);
    }
    ::close(slow);
}

// Any valid push connects, however large: vpnd sends the writer what the file holds (the first
// three servers, the search domains that fit), which always fits its request.
TEST_F(ResolverServiceTest, APushLargerThanTheFileHoldsIsWrittenAsTheFileHoldsIt) {
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::DNSSettings large;
    for (int i = 0; i < 400; ++i)
        large.servers.push_back("fd42:" + std::to_string(1000 + i) + "::53");
    for (int i = 0; i < 20; ++i)
        large.searchDomains.push_back(std::string(60, static_cast<char>('a' + i)) + ".corp.example");
    std::vector<std::string> notes;
    net::ResolverWriterClient client(socket.string(), 30s);
    client.onNotice([&](const std::string& text) { notes.push_back(text); });
    ASSERT_NO_THROW(client.apply("tun0", large));
    EXPECT_EQ(read(file), net::ResolvConfDnsConfigurator::fileContent("tun0", large));
    EXPECT_NE(read(file).find("nameserver fd42:1002::53\nsearch " + large.searchDomains[0]),
              std::string::npos)
        << read(file);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "wrote the first 3 of 400 DNS servers: the resolver reads no more",
                         "wrote 3 of 20 search domains: the resolver's search list takes no more"}));
    EXPECT_NO_THROW(client.revert());
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
}

// A vpnd killed after its revert but before it removed its record, or one killed with the tunnel
// up that ended while no vpnd ran (the writer watching or down meanwhile): the next vpnd's revert
// of the record leaves the file NetworkManager wrote since.
TEST_F(ResolverServiceTest, ALaterVpndsRevertKeepsTheFileWrittenSince) {
    const auto killedVpnd = [&](bool reverted) {
        net::ResolverWriterClient killed(socket.string());
        killed.apply("tun0", dns);
        if (reverted) killed.revert();
    };
    const auto nextVpnd = [&] {
        net::ResolverWriterClient next(socket.string());
        next.adopt("tun0");
        next.revert();
    };
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    killedVpnd(true);
    renameOver(file, "nameserver 192.0.2.54\n");
    nextVpnd();
    EXPECT_EQ(read(file), "nameserver 192.0.2.54\n");

    killedVpnd(false);
    renameOver(file, "nameserver 192.0.2.55\n");
    EXPECT_EQ(settlesOn(ours), ours);
    nextVpnd();
    EXPECT_EQ(read(file), "nameserver 192.0.2.55\n");

    killedVpnd(false);
    TearDown();
    service.reset();
    renameOver(file, "nameserver 192.0.2.56\n");
    start();
    nextVpnd();
    EXPECT_EQ(read(file), "nameserver 192.0.2.56\n");
    EXPECT_FALSE(fs::exists(state / "resolv.conf.saved")) << "the copy from before is left";
}

// The writer is killed in the midst of vpnd's revert, having read it: the next one, which its
// socket starts, finishes it, and vpnd's revert (with the removal of its record) does not fail.
TEST_F(ResolverServiceTest, AWriterKilledDuringARevertLeavesItToTheNextOne) {
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient client(socket.string(), 30s);
    ASSERT_NO_THROW(client.apply("tun0", dns));
    TearDown();
    service.reset();
    // The socket unit's listening socket outlives the writer and takes vpnd's connections.
    const int listening = resolver::listenOn(socket.string());
    std::jthread killed([&] {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        char request[256];
        [[maybe_unused]] auto n = ::recv(fd, request, sizeof request, 0);
        ::close(fd);
        start(listening);
    });
    EXPECT_NO_THROW(client.revert());
    killed.join();
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
    EXPECT_FALSE(fs::exists(state / "resolv.conf.saved")) << "the copy from before is left";
}

// Past the limit the client waiting longest goes at once, so that no number of idle clients takes
// all the writer's descriptors, and vpnd's request is answered all the same. With a time for each
// request far beyond the test's, every close seen is the limit's.
TEST_F(ResolverServiceTest, PastTheLimitTheClientWaitingLongestGoes) {
    requestTimeout = 10min;
    restart();
    constexpr size_t kLimit = resolver::ResolverService::kMaxClients, kOver = 8;
    std::vector<int> idle;
    for (size_t i = 0; i < kLimit + kOver; ++i) {
        idle.push_back(connectTo(socket));
        ASSERT_GE(idle.back(), 0);
    }
    // Answered only once every connection before it was taken.
    net::ResolverWriterClient client(socket.string(), 30s);
    EXPECT_NO_THROW(client.apply("tun0", dns));
    EXPECT_EQ(read(file), ours);
    // vpnd's connection came past the limit as well: one more went for it.
    const size_t dropped = kOver + 1;
    ASSERT_TRUE(closedByPeer(idle.front())) << "clients past the limit are all kept";
    for (size_t i = 0; i < idle.size(); ++i) {
        pollfd p{idle[i], POLLIN, 0};
        if (i < dropped)
            EXPECT_TRUE(closedByPeer(idle[i])) << i;
        else
            EXPECT_EQ(::poll(&p, 1, 0), 0) << i << " went though newer ones than it were kept";
    }
    for (const int fd : idle)
        ::close(fd);
}

// The socket is root's, and the writer checks its peer itself all the same: a process of another
// user that reaches it is not served.
TEST_F(ResolverServiceTest, AnotherUsersPeerIsNotServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    fs::permissions(folder.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(socket, fs::perms::all);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const int fd = connectTo(socket);
        if (fd < 0) ::_exit(4);
        const std::string line =
            net::encodeResolverRequest({net::ResolverRequest::Kind::apply, "tun0", {{"10.8.0.1"}, {}, {}}});
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            ::_exit(0);
        // Closed without an answer (reset, as the request was left unread).
        char buffer[64];
        pollfd p{fd, POLLIN, 0};
        ::_exit(::poll(&p, 1, 30'000) == 1 && ::recv(fd, buffer, sizeof buffer, 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read(file), "nameserver 192.0.2.53\n");
}

// vpnd's side takes only its request's reply for done: a failure, anything else, a close, silence or a full
// backlog each fail the request with why, within its time.
TEST(ResolverWriterClient, TakesOnlyOkForDone) {
    test::TempFolder folder{"vorka-writer"};
    const fs::path path = folder.path() / "writer.sock";
    struct Case {
        const char* answer; // nullptr: none, the connection left open
        const char* error;  // empty: done
    };
    for (const auto& [answer, error] :
         std::vector<Case>{{"{\"id\":1,\"ok\":true}\n", ""},
                           {"{\"id\":1,\"ok\":false,\"error\":{\"code\":2,\"message\":\"cannot write "
                            "/etc/resolv.conf\"}}\n",
                            "cannot write /etc/resolv.conf"},
                           {"{\"id\":2,\"ok\":true}\n", "gave an answer it should not"},
                           {"ok\n", "gave an answer it should not"},
                           {"", "closed the connection without an answer"},
                           {nullptr, "did not answer in time"}}) {
        SCOPED_TRACE(answer ? answer : "(none)");
        const int listener = resolver::listenOn(path.string());
        std::jthread writer([&] {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            char buffer[4096];
            [[maybe_unused]] auto n = ::recv(peer, buffer, sizeof buffer, 0);
            if (answer) {
                n = ::send(peer, answer, std::strlen(answer), MSG_NOSIGNAL);
                ::close(peer);
            } else {
                pollfd p{peer, POLLIN, 0};
                ::poll(&p, 1, 30'000); // until the client gives up
                ::close(peer);
            }
        });
        net::ResolverWriterClient client(path.string(), 500ms);
        try {
            client.apply("tun0", {{"10.8.0.1"}, {}, std::nullopt});
            EXPECT_STREQ(error, "");
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
            EXPECT_STRNE(error, "");
        }
        writer.join();
        ::close(listener);
    }

    // Nobody accepts and the backlog is full: connecting gives up too.
    const int listener = resolver::listenOn(path.string());
    std::vector<int> waiting;
    for (int fd; waiting.size() < 64 &&
                 (fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) >= 0;) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool queued = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        waiting.push_back(fd);
        if (!queued) break;
    }
    net::ResolverWriterClient client(path.string(), 500ms);
    EXPECT_THROW(client.revert(), std::runtime_error);
    for (const int fd : waiting)
        ::close(fd);
    ::close(listener);
}

} // namespace
