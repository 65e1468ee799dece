/*
 * Checks listening, connecting, accepting and paired Unix sockets against the real kernel. Each
 * test gets a fresh folder for its socket files; listenOn() makes the file, connectTo() reaches
 * it, and acceptOne() waits for the connection to arrive at a non-blocking listener. Either end
 * can then be asked for the credentials of the other. Failures come as std::system_error, whose
 * code thrownBy() hands back for comparison.
 */
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using vorka::ipc::UnixSocket;

namespace {

class UnixSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ipc-XXXXXX").string();
        // mkdtemp() writes the chosen name over the X's, so pattern holds the real folder
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The error code a call throws, or none.
    template <typename Call> static std::error_code thrownBy(Call call) {
        try {
            call();
        } catch (const std::system_error& e) {
            return e.code();
        }
        return {};
    }

    // Waits for a connection to reach a non-blocking listener.
    static UnixSocket acceptOne(const UnixSocket& listener) {
        pollfd p{listener.fd(), POLLIN, 0};
        // Ten seconds without a connection give an empty socket, which the caller's ASSERT_TRUE
        // turns into a failure instead of a hang.
        if (::poll(&p, 1, 10000) != 1) return {};
        return listener.accept();
    }

    fs::path folder;
};

TEST_F(UnixSocketTest, ConnectsAndReadsThePeersCredentials) {
    const auto path = (folder / "s.sock").string();
    const auto listener = UnixSocket::listenOn(
        path, {.mode = 0660, .group = std::nullopt, .backlog = 4, .blocking = UnixSocket::Blocking::no});
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Exactly the mode asked for, with nothing taken off by the umask.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_TRUE(::fcntl(listener.fd(), F_GETFD) & FD_CLOEXEC);

    const auto client = UnixSocket::connectTo(path);
    const auto served = acceptOne(listener);
    ASSERT_TRUE(served);
    // On Linux an accepted socket inherits neither flag from its listener, so both have to be set
    // on it separately.
    EXPECT_TRUE(::fcntl(served.fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(served.fd(), F_GETFL) & O_NONBLOCK);
    for (const auto* end : {&client, &served}) {
        const auto peer = end->peer();
        ASSERT_TRUE(peer);
        // Client and server are this one process, so both ends name it.
        EXPECT_EQ(peer->pid, ::getpid());
        EXPECT_EQ(peer->uid, ::geteuid());
        EXPECT_EQ(peer->gid, ::getegid());
    }
    // Nothing else waits: an empty socket, and errno says why.
    EXPECT_FALSE(listener.accept());
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    // A second listener replaces the stale socket file; anything else at the path is an error.
    const auto again = UnixSocket::listenOn(path, {});
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto file = (folder / "file").string();
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(thrownBy([&] { UnixSocket::listenOn(file, {}); }), std::errc::address_in_use);
    EXPECT_TRUE(fs::is_regular_file(file));
}

// What a server checks its peer by is the peer's, not its own.
TEST_F(UnixSocketTest, ReadsAnotherUsersCredentials) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // mkdtemp() makes the folder 0700; without the execute bit for others the child could not
    // reach the socket in it.
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    const auto path = (folder / "s.sock").string();
    const auto listener = UnixSocket::listenOn(
        path, {.mode = 0666, .group = std::nullopt, .backlog = 4, .blocking = UnixSocket::Blocking::no});
    // The child leaves through _exit(), so it does not run TearDown() or the remaining tests. Its
    // exit code tells what went wrong: 3 for the change of ids, 4 for an exception, 1 for an
    // unexpected read.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        try {
            const auto socket = UnixSocket::connectTo(path);
            char byte = 0;
            ::_exit(::read(socket.fd(), &byte, 1) == 0 ? 0 : 1); // until the server has looked
        } catch (...) {
            ::_exit(4);
        }
    }
    const auto served = acceptOne(listener);
    ASSERT_TRUE(served);
    const auto peer = served.peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->uid, 65534u);
    EXPECT_EQ(peer->gid, 65534u);
    EXPECT_EQ(peer->pid, child);
    ::shutdown(served.fd(), SHUT_RDWR);
    // The shutdown ends the child's read with 0 bytes, which makes it exit with 0; waiting for it
    // also reaps it.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(UnixSocketTest, APathThatDoesNotFitOrLeadsNowhereIsAClearError) {
    // One byte too many for a socket address is refused, never cut short to another name.
    const std::string longest(sizeof(sockaddr_un::sun_path) - 1, 'x');
    // The terminating NUL has to fit too: where sun_path has 108 bytes, 107 characters is the
    // longest path.
    EXPECT_TRUE(vorka::ipc::fitsSocketAddress(longest));
    const auto tooLong = (folder / std::string(sizeof(sockaddr_un::sun_path), 'x')).string();
    EXPECT_FALSE(vorka::ipc::fitsSocketAddress(tooLong));
    EXPECT_FALSE(vorka::ipc::fitsSocketAddress(""));
    EXPECT_EQ(thrownBy([&] { UnixSocket::connectTo(tooLong); }), std::errc::filename_too_long);
    EXPECT_EQ(thrownBy([&] { UnixSocket::listenOn(tooLong, {}); }), std::errc::filename_too_long);
    // The explicit length of 4 keeps the NUL inside the string; read as C text it would name "/a"
    // instead.
    EXPECT_EQ(thrownBy([&] { UnixSocket::connectTo(std::string("/a\0b", 4)); }),
              std::errc::filename_too_long);

    const auto missing = (folder / "missing.sock").string();
    try {
        UnixSocket::connectTo(missing);
        ADD_FAILURE() << "connected to nothing";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

TEST_F(UnixSocketTest, APairCarriesBytesBothWays) {
    auto [one, other] = UnixSocket::pair();
    ASSERT_EQ(::write(one.fd(), "a", 1), 1);
    char byte = 0;
    ASSERT_EQ(::read(other.fd(), &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(other.peer()->pid, ::getpid());
    // The other end sees the closing as end of file: a read of 0 bytes, not an error.
    other.reset();
    EXPECT_EQ(::read(one.fd(), &byte, 1), 0);
}

} // namespace
