/*
 * Checks the client against a real daemon instead of a scripted one. One connection carries a
 * version request, an event registration, a statistics request, a refused command and a last
 * query, so each step also shows that the one before left the connection usable.
 */
#include "tests/vici/Charon.h"
#include "vpnd/ikev2/vici/Client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace vorka::vici;
namespace fs = std::filesystem;

using vorka::test::Charon;
using vorka::test::charonPath;

TEST(CharonTest, versionAndEventsOverTheRealSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "charon needs root (netlink)";
    if (!fs::exists(charonPath)) GTEST_SKIP() << charonPath << " is not installed";

    Charon charon;
    auto client = charon.connect();
    ASSERT_NE(client, nullptr) << "charon did not start:\n" << charon.log();

    Message version = client->request("version");
    ASSERT_NE(version.value("daemon"), nullptr);
    ASSERT_NE(version.value("version"), nullptr);
    EXPECT_FALSE(version.value("version")->empty());

    client->registerEvent("ike-updown");
    Message stats = client->request("stats");
    ASSERT_NE(stats.section("ikesas"), nullptr);
    // A freshly started daemon with no connections configured has no IKE SAs to count.
    EXPECT_EQ(*stats.section("ikesas")->value("total"), "0");
    client->unregisterEvent("ike-updown");

    try {
        client->request("vorka-no-such-command");
        ADD_FAILURE() << "charon accepted an unknown command";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::unknownCommand);
    }
    // Runs after the refusal on purpose: an unknown command must not close the connection.
    const auto conns = client->request("get-conns");
    EXPECT_NE(conns.list("conns"), nullptr);
}
