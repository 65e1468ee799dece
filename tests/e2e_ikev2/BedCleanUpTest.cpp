#include "tests/e2e/TunnelBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"

#include <gtest/gtest.h>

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

} // namespace
