#include "tests/e2e/TunnelBed.h"

#include <gtest/gtest.h>

#include <filesystem>

using vorka::test::TunnelBed;

namespace {

// A bed taken down leaves nothing behind: no namespace, no process that ran in one, no folder.
TEST(TunnelBedCleanUp, StopLeavesNoNamespaceProcessOrFolder) {
    if (auto why = TunnelBed::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TunnelBed bed;
    bed.start();
    const std::vector<std::string> namespaces{bed.value("BED_SERVER_NS"), bed.value("BED_CLIENT_NS"),
                                              bed.value("BED_ROUTER_NS")};
    const auto pids = vorka::test::bedProcesses(namespaces);
    const std::string folder = bed.directory();
    bed.stop();
    vorka::test::expectNothingLeft(namespaces, pids, folder);
    EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + namespaces[1]));
}

} // namespace
