/*
 * Starts real programs through process::spawn and checks them from outside, by reading their /proc
 * entries, polling their pidfd and collecting their exit status. The tests cover what a child gets
 * from its parent, how descriptors and arguments reach it, what ends it, and how a program that
 * cannot start is reported. Every child started must be reaped and its pidFd closed by its own
 * test, because the last test expects this process to have no children at all.
 */
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace vorka;

namespace {

// Splits each line at its first colon and drops the blanks after it, so
// "SigBlk:\t0000000000000000" is stored as SigBlk with the sixteen digits. A field with nothing
// after the colon gets an empty value, since min turns npos into the line's length. If the process
// is gone, the map is empty.
std::map<std::string, std::string> statusOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);)
        if (auto colon = line.find(':'); colon != std::string::npos)
            fields[line.substr(0, colon)] =
                line.substr(std::min(line.size(), line.find_first_not_of(" \t", colon + 1)));
    return fields;
}

std::set<int> descriptorsOf(pid_t pid) {
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        out.insert(std::stoi(entry.path().filename()));
    return out;
}

// A pidfd turns readable when its process ends, so poll returns 1 then and 0 once the time is up.
// The process is not reaped here: the caller still has to call waitpid.
bool endsWithin(int pidFd, int milliseconds) {
    pollfd p{pidFd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
}

// SIGKILL cannot be blocked or ignored, so the waitpid after it does not sit out the child's
// 30-second sleep.
void finish(const process::Child& child) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.pidFd);
}

} // namespace

// The child inherits nothing of this process's signal state or descriptors beyond what it is given.
TEST(ChildProcess, StartsCleanWhateverTheParentBlocksIgnoresOrHasOpen) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // An ignored signal stays ignored across exec, and so does the blocked mask, while a handler
    // is reset to the default. The blocked and ignored signals are therefore what spawn has to
    // undo itself.
    auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    auto previousHup = std::signal(SIGHUP, [](int) {});
    const int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC on purpose
    int given[2];
    ASSERT_EQ(::pipe(given), 0);

    const auto child = process::spawn({{"/bin/sleep", "30"}, std::nullopt, {{7, given[1]}}});

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::signal(SIGPIPE, previousPipe);
    std::signal(SIGHUP, previousHup);
    // Read the child once it sleeps in the new program: before that the loader may still hold a
    // library open.
    const auto asleep = [&] {
        // The first word of this /proc file is the number of the system call the process is
        // blocked in, or "running" when it is in none.
        std::ifstream syscall("/proc/" + std::to_string(child.pid) + "/syscall");
        std::string number;
        syscall >> number;
        return number == std::to_string(SYS_clock_nanosleep) || number == std::to_string(SYS_nanosleep);
    };
    // Waits about 5 seconds at most: 1000 tries with 5 ms between them.
    for (int tries = 0; tries < 1000 && !asleep(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(asleep()) << "the child never reached its sleep";
    auto status = statusOf(child.pid);
    // The masks are hexadecimal with one bit per signal, signal n at bit n-1. Had the parent's
    // mask come through, SIGTERM (15) and SIGINT (2) would show as 4000 and 2, together 4002.
    EXPECT_EQ(status["SigBlk"], "0000000000000000");
    EXPECT_EQ(status["SigIgn"], "0000000000000000");
    EXPECT_EQ(status["SigCgt"], "0000000000000000");
    // Only the number asked for, 7, joins the standard three. Neither leaked nor the pipe's ends
    // may show up under their own numbers.
    EXPECT_EQ(descriptorsOf(child.pid), (std::set<int>{0, 1, 2, 7}));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child.pid) + "/fd/0"), "/dev/null");

    // The parent had SIGTERM blocked while it spawned, so dying from it shows that the child
    // really takes the signal.
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    EXPECT_TRUE(endsWithin(child.pidFd, 10000));
    int wait = 0;
    ASSERT_EQ(::waitpid(child.pid, &wait, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGTERM);
    ::close(child.pidFd);
    for (int fd : {leaked, given[0], given[1]})
        ::close(fd);
}

// Descriptors are given under any number, including ones the sources already use.
TEST(ChildProcess, GivesDescriptorsUnderTheirNumbersAndArgumentsAsTheyAre) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Shell syntax on purpose: a shell in between would split or expand it. printf puts the two
    // arguments into "%s|%s", so the output must be this text, a bar and a literal $HOME.
    const std::string awkward = "a b; $(touch /tmp/x) 'c'";
    const auto child = process::spawn({{"/usr/bin/printf", "%s|%s", awkward, "$HOME"},
                                       std::vector<std::string>{},
                                       {{1, out[1]}, {2, out[1]}}});
    ::close(out[1]);
    std::string text;
    char buffer[256];
    // read returns 0 only when no copy of the write end is left open. That is why the parent
    // closed its own first; the child's copies go when it exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int wait = 0;
    ::waitpid(child.pid, &wait, 0);
    ::close(child.pidFd);
    EXPECT_EQ(text, awkward + "|$HOME");
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0);

    // Sources that sit on each other's targets.
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    // Each pair is target, then source. With a[1] = 4 and b[1] = 6, copying 6 onto 4 and then 4
    // onto 6 would leave b's pipe under both numbers, so the sources have to be kept aside first.
    const auto swapped = process::spawn({{"/bin/sleep", "30"}, std::nullopt, {{a[1], b[1]}, {b[1], a[1]}}});
    const std::string fd = "/proc/" + std::to_string(swapped.pid) + "/fd/";
    // The link of a pipe's descriptor names the pipe itself, so equal links mean the same pipe
    // whatever the descriptor's number.
    EXPECT_EQ(std::filesystem::read_symlink(fd + std::to_string(a[1])),
              std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(b[1])));
    EXPECT_EQ(std::filesystem::read_symlink(fd + std::to_string(b[1])),
              std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(a[1])));
    finish(swapped);
    for (int f : {a[0], a[1], b[0], b[1]})
        ::close(f);
}

TEST(ChildProcess, DiesWithTheThreadThatStartedIt) {
    process::Child child;
    // The starting thread ends as soon as spawn returns, while this process lives on. The
    // 10-second bound below is shorter than the sleep, so a child that merely finished would not
    // pass.
    std::thread([&] { child = process::spawn({{"/bin/sleep", "30"}, std::nullopt, {}}); }).join();
    EXPECT_TRUE(endsWithin(child.pidFd, 10000));
    int wait = 0;
    ::waitpid(child.pid, &wait, 0);
    ::close(child.pidFd);
    EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL);
}

TEST(ChildProcess, AProgramThatCannotRunIsAnErrorHereNotAnExitStatus) {
    try {
        process::spawn({{"/nonexistent/program"}, std::nullopt, {}});
        FAIL() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    try {
        // The file exists but is not executable, hence EACCES where the missing path gave ENOENT.
        process::spawn({{"/dev/null"}, std::nullopt, {}});
        FAIL() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EACCES);
    }
    // A bare name is an error too, although sleep is installed: it is not looked up in PATH.
    EXPECT_THROW(process::spawn({{"sleep", "1"}, std::nullopt, {}}), std::system_error);
    EXPECT_THROW(process::spawn({{}, std::nullopt, {}}), std::system_error);
    // Nothing was left to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}
