// Root's own channel to vpnd: the resolver writer's notice that it cannot keep the tunnel's
// resolver file reaches a real vpnd while members keep its members' socket busy.
#include "VpndTestBed.h"

#include "platform/net/ResolverWriterClient.h"
#include "resolver/ResolverService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Processes of uid 65534 connecting to PATH and closing at once, without end, as a member may.
class ConnectAndCloseLoops {
public:
    ConnectAndCloseLoops(const std::string& path, int processes) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
                for (;;) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                    ::close(fd);
                }
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~ConnectAndCloseLoops() {
        for (const pid_t child : children_)
            ::kill(child, SIGKILL);
        for (const pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }
    size_t running() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

TEST(RootChannelTest, TheWritersNoticeReachesVpndWhileMembersCrowdTheirSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the members' loops as another user";
    const TempFolder folder("vorka-root-channel");
    const fs::path log = folder.path() / "vpnd.log", rootSocket = folder.path() / "root.sock";
    const fs::path etc = folder.path() / "etc", state = folder.path() / "state", file = etc / "resolv.conf";
    fs::create_directories(etc);
    fs::create_directories(state);
    VpndTestBed bed({{"--root-socket", rootSocket.string()}}, log.string());
    ConnectAndCloseLoops loops(bed.socketPath(), 4);
    ASSERT_EQ(loops.running(), 4u);

    const std::string writerSocket = (folder.path() / "resolver.sock").string();
    resolver::ResolverService writer(file.string(), (state / "saved").string(),
                                     resolver::listenOn(writerSocket),
                                     {[](const std::string&) {}, [](const std::string&) {}});
    writer.tellOnLoss(rootSocket.string());
    std::jthread thread([&] { writer.run(); });
    // Before the thread is joined, however the test ends.
    const struct Stop {
        resolver::ResolverService& writer;
        ~Stop() { writer.stop(); }
    } stop{writer};
    std::ofstream(file) << "nameserver 192.0.2.53\n";
    net::ResolverWriterClient(writerSocket).apply("tun0", net::DNSSettings{{"10.8.0.1"}, {}, std::nullopt});
    // The file from before can no longer be kept: each file another program puts there is a loss.
    fs::remove_all(state);

    const std::string told = "ending the tunnel: the resolver file was replaced";
    for (size_t loss = 1; loss <= 10; ++loss) {
        SCOPED_TRACE(loss);
        const fs::path next = etc / "resolv.conf.other";
        std::ofstream(next) << "nameserver 192.0.2." << 100 + loss << "\n";
        fs::rename(next, file);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (count(read(log), told) < loss && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(count(read(log), told), loss) << "vpnd did not hear of loss " << loss << ":\n" << read(log);
    }
}

} // namespace
} // namespace vorka::test
