/*
 * Checks that a bed leaves nothing behind, both when it is taken down in order and when its
 * process is killed. Each test notes the namespaces, process IDs and folder while the bed is up
 * and hands them to expectNothingLeft afterwards, because down() clears the values they come from.
 * The second test runs its first bed in a forked child, learns its names through a pipe and kills
 * it, so that no destructor runs and the clean-up falls to the next up().
 */
#include "tests/e2e/TunnelBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using vorka::test::IKEv2Bed;

namespace {

// down() leaves no namespace of the bed, the stranger's server's included, and no charon of it.
TEST(IKEv2BedCleanUp, DownLeavesNoNamespaceOrProcess) {
    if (auto why = IKEv2Bed::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    IKEv2Bed bed;
    bed.up();
    bed.addSecondServer("stranger-Pa55");
    const std::vector<std::string> namespaces{bed.value("SERVER_NS"), bed.value("CLIENT_NS"),
                                              bed.value("SECOND_NS")};
    const auto pids = vorka::test::bedProcesses(namespaces);
    const std::string folder = bed.dir();
    bed.down();
    vorka::test::expectNothingLeft(namespaces, pids, folder);
}

// A test killed outright (as CTest kills one at its timeout) leaves its bed: the next bed's up()
// takes it down once its process is gone, its namespaces' /etc/netns folders with it.
TEST(IKEv2BedCleanUp, TheNextBedTakesDownABedWhoseTestWasKilled) {
    if (auto why = IKEv2Bed::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(pipe[0]);
        // A lone newline tells the parent that the bed did not come up: its read loop ends there
        // and the folder stays empty.
        std::string said = "\n";
        try {
            IKEv2Bed bed;
            bed.up();
            said = bed.value("SERVER_NS") + " " + bed.value("CLIENT_NS") + " " + bed.dir() + "\n";
            (void)!::write(pipe[1], said.data(), said.size());
            ::pause();
        } catch (...) {
        }
        (void)!::write(pipe[1], said.data(), said.size());
        ::_exit(1);
    }
    ::close(pipe[1]);
    std::string said;
    // Reading stops at the newline, since the child keeps its end of the pipe open while it
    // pauses.
    char c;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n')
        said += c;
    ::close(pipe[0]);
    std::istringstream words(said);
    std::vector<std::string> namespaces(2);
    std::string folder;
    words >> namespaces[0] >> namespaces[1] >> folder;
    if (folder.empty()) {
        ::kill(test, SIGKILL);
        ::waitpid(test, nullptr, 0);
        FAIL() << "the first bed did not come up";
    }
    const auto pids = vorka::test::bedProcesses(namespaces);
    const std::string netnsEtc = "/etc/netns/" + namespaces[1];
    std::filesystem::create_directories(netnsEtc);
    std::ofstream(netnsEtc + "/resolv.conf") << "nameserver 192.0.2.53\n";
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);

    // The child has been reaped by now, so its PID no longer names even a zombie when up() looks
    // at who owned the old bed.
    IKEv2Bed next;
    next.up();
    vorka::test::expectNothingLeft(namespaces, pids, folder);
    EXPECT_FALSE(std::filesystem::exists(netnsEtc));
    EXPECT_TRUE(std::filesystem::exists("/run/netns/" + next.value("CLIENT_NS")));
}

} // namespace
