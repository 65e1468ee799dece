// The provider shares vorka-vpnd's output: its lines reach the journal under its own name.
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child of its own mount namespace with a journal socket of the test's: what a sink named
// `identifier` sends for one console line and one system-log line. Empty when the bed cannot be made.
std::string journaled(const std::string& identifier) {
    // The work happens in a forked child because unshare changes the calling process itself; the
    // pipe brings the received entries back to the test.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Private propagation has to come before the tmpfs, or the mount over /run could spread to
        // the host's namespace. The fresh tmpfs is empty, so both folders of the socket's path are
        // made in turn. Exit code 2 becomes an empty result in the parent.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0 || ::mkdir("/run/systemd", 0755) != 0 ||
            ::mkdir("/run/systemd/journal", 0755) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/run/systemd/journal/socket");
        // The socket is bound before the sink writes, so the datagrams have a receiver and queue
        // there until the loop below reads them.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        vorka::log::SystemSink sink(identifier);
        sink.write({vorka::log::Level::debug, "", "", "GET https://api.test/v1"});
        sink.write({vorka::log::Level::error, "PacketTunnel", "OpenVPN", "gave up"});
        std::string out;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // MSG_DONTWAIT keeps the child from hanging when fewer than two entries were sent; a
            // missing one adds neither text nor separator.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) out += std::string(buffer, static_cast<size_t>(n)) + "--\n";
        }
        (void)!::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // The parent closed its own write end, so read returns 0 once the child exits. Draining the
    // pipe before waitpid keeps the child from blocking on a full one.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

} // namespace

TEST(ProviderLog, ConsoleAndSystemLinesAreJournaledUnderTheProvidersName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace with a journal of the test's";
    const std::string sent = journaled("vorka-provider");
    ASSERT_FALSE(sent.empty()) << "no journal bed";
    const auto console = sent.substr(0, sent.find("--\n"));
    // For "A--\nB--\n" this gives "B--\n": 3 is the separator's length. Without a second entry it
    // is empty and the checks below fail.
    const auto system = sent.substr(sent.find("--\n") + 3);
    for (const auto& [entry, message] :
         {std::pair{console, "MESSAGE=GET https://api.test/v1\n"}, std::pair{system, "MESSAGE=gave up\n"}}) {
        EXPECT_NE(entry.find("SYSLOG_IDENTIFIER=vorka-provider\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find(message), std::string::npos) << entry;
    }
}
