#include "tests/e2e/TunnelBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"

#include <gtest/gtest.h>

#include <filesystem>

using vorka::test::IKEv2Bed;
namespace fs = std::filesystem;

namespace {

// down() leaves no namespace of the bed, the stranger's server's included, and no charon of it.
TEST(IKEv2BedCleanUp, DownLeavesNoNamespaceOrProcess) {
    if (auto why = IKEv2Bed::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    IKEv2Bed bed;
    bed.up();
    bed.addSecondServer("stranger-Pa55");
    const std::string namespaces[] = {bed.value("SERVER_NS"), bed.value("CLIENT_NS"), bed.value("SECOND_NS")};
    std::vector<int> pids;
    for (const auto& ns : namespaces) {
        ASSERT_TRUE(fs::exists("/run/netns/" + ns)) << ns;
        const auto in = vorka::test::namespaceProcesses(ns);
        EXPECT_FALSE(in.empty()) << "a charon runs in " << ns;
        pids.insert(pids.end(), in.begin(), in.end());
    }
    const std::string folder = bed.dir();
    bed.down();
    for (const auto& ns : namespaces)
        EXPECT_FALSE(fs::exists("/run/netns/" + ns)) << ns;
    EXPECT_FALSE(fs::exists(folder));
    for (int pid : pids)
        EXPECT_TRUE(vorka::test::waitFor([&] { return vorka::test::processGone(pid); })) << pid;
}

} // namespace
