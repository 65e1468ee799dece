#include "tests/e2e/TunnelBed.h"

#include <gtest/gtest.h>

#include <filesystem>

using vorka::test::TunnelBed;
namespace fs = std::filesystem;

namespace {

// A bed taken down leaves nothing behind: no namespace, no process that ran in one, no folder.
TEST(TunnelBedCleanUp, StopLeavesNoNamespaceProcessOrFolder) {
    if (auto why = TunnelBed::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TunnelBed bed;
    bed.start();
    const std::string namespaces[] = {bed.value("BED_SERVER_NS"), bed.value("BED_CLIENT_NS")};
    std::vector<int> pids;
    for (const auto& ns : namespaces) {
        ASSERT_TRUE(fs::exists("/run/netns/" + ns)) << ns;
        for (int pid : vorka::test::namespaceProcesses(ns))
            pids.push_back(pid);
    }
    ASSERT_FALSE(pids.empty()) << "the bed's server runs in its namespace";
    const std::string folder = bed.directory();
    bed.stop();
    for (const auto& ns : namespaces)
        EXPECT_FALSE(fs::exists("/run/netns/" + ns)) << ns;
    EXPECT_FALSE(fs::exists("/etc/netns/" + namespaces[1]));
    EXPECT_FALSE(fs::exists(folder));
    for (int pid : pids)
        EXPECT_TRUE(vorka::test::waitFor([&] { return vorka::test::processGone(pid); })) << pid;
}

} // namespace
