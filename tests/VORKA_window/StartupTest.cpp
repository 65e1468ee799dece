/*
 * Exercises three pieces of start-up: marking an adopted dynamic line, building the OpenVPN
 * settings, and claiming the single running instance. The first two work on a WindowBed, filling
 * its store, keychain or VPN state before calling the helper that reads them. The instance tests
 * need only a temporary folder, because two instances meet through the same name and folder.
 * VORKA_API_HOST belongs to the whole process, so the settings test unsets it when done.
 */
#include "tests/VORKA_window/WindowBed.h"

#include "VORKA/window/AppStartup.h"
#include "VORKA/window/SingleInstance.h"
#include "platform/crypto/CryptionManager.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace vorka::app {
namespace {

using test::waitUntil;

// Only the subID and the kind vary between cases; the other values are fixed filler.
api::ServiceModel storedLine(const std::string& subID, std::string_view kind) {
    return api::ServiceModel(1, subID, kind, "203.0.113.7", "2030-01-01 00:00:00", "normal",
                             api::ServiceConnectType::connected, false, "2025-01-01 00:00:00", false);
}

// An adopted line is marked only when the stored line is the same one and "dynamic"; the mark is
// never cleared here.
TEST(Startup, DynamicMarkOfAnAdoptedLine) {
    struct Case {
        const char* name;
        std::optional<std::string> currentSubID;
        std::optional<api::ServiceModel> stored;
        bool marks;
    };
    const std::vector<Case> cases{
        {"dynamic, same line", "S1", storedLine("S1", "dynamic"), true},
        {"static, same line", "S1", storedLine("S1", "static"), false},
        {"dynamic, another line", "S1", storedLine("S2", "dynamic"), false},
        {"unknown kind", "S1", storedLine("S1", "weekly"), false},
        {"no stored line", "S1", std::nullopt, false},
        {"current without a subID", std::nullopt, storedLine("S1", "dynamic"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bed for each case, so neither a stored line nor a mark carries over from the one
        // before.
        test::WindowBed bed;
        if (c.stored) bed.store().saveService(*c.stored);
        bed.vpn().setCurrent(
            vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, c.currentSubID, std::nullopt});
        EXPECT_EQ(markDynamicLine(bed.vpn(), bed.store()), c.marks);
        EXPECT_EQ(bed.vpn().isNeedTerminated(), c.marks);

        // Sets the mark by hand and runs the helper again: in the cases that don't match, a helper
        // that assigned its result would turn it back to false.
        bed.vpn().setNeedTerminated(true);
        markDynamicLine(bed.vpn(), bed.store());
        EXPECT_TRUE(bed.vpn().isNeedTerminated());
    }
    test::WindowBed none;
    EXPECT_FALSE(markDynamicLine(none.vpn(), none.store()));
}

TEST(Startup, TunnelSettingsCarryTheKeyItemAndTheAPIAddress) {
    test::WindowBed bed;
    ::setenv("VORKA_API_HOST", "127.0.0.1:8443", 1);
    auto config = startupOpenVPNConfig(bed.keychain(), std::string("app.vorka.client"));
    EXPECT_EQ(config.baseURL, "https://127.0.0.1:8443");
    // No key has been saved yet, which gives an empty key rather than an exception.
    EXPECT_TRUE(config.cryptionKey.empty());
    EXPECT_TRUE(config.isSystemextension);
    EXPECT_TRUE(config.isAutoConnect);
    EXPECT_EQ(config.os, "mac");

    const auto key = crypto::CryptionManager::generateKey();
    bed.keychain().saveKey(key);
    config = startupOpenVPNConfig(bed.keychain(), std::string("app.vorka.client"));
    EXPECT_EQ(config.cryptionKey.size(), 32u);
    // The key item is still there, yet without the second argument the key stays empty.
    EXPECT_TRUE(startupOpenVPNConfig(bed.keychain(), std::nullopt).cryptionKey.empty());

    // Anything but a plain host falls back to the build's.
    for (const char* bad : {"evil.example/path", "user@host", "host:99999999", ""}) {
        ::setenv("VORKA_API_HOST", bad, 1);
        // The quoted name is the variable read at run time; the bare one is a macro joined to the
        // literal at compile time. Position 0 means the address starts with the build's host.
        EXPECT_EQ(apiBaseURL().find("https://" VORKA_API_HOST), 0u) << bad;
    }
    ::unsetenv("VORKA_API_HOST");
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds) {
    vorka::test::TempFolder folder;
    SingleInstance first("vorka-test", QString::fromStdString(folder.path().string()));
    ASSERT_TRUE(first.claim());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    // The second start runs its blocking hand-shake while the first serves it from the event loop.
    bool claimed = true;
    std::thread second([&] {
        SingleInstance other("vorka-test", QString::fromStdString(folder.path().string()));
        claimed = other.claim();
    });
    // Waiting comes before the join, since this wait runs the event loop that answers the second
    // start. The join then makes reading claimed free of a race.
    ASSERT_TRUE(waitUntil([&] { return raised == 1; }));
    second.join();
    EXPECT_FALSE(claimed);
}

TEST(SingleInstance, ALeftOverLockOfAnEndedProgramIsTakenOver) {
    vorka::test::TempFolder folder;
    // The name given to the instance plus ".lock", in the same folder, so that the claim meets
    // this file.
    const auto lock = folder.path() / "vorka-test.lock";
    // A lock whose process has gone.
    std::ofstream(lock) << "999999\n\n" << QSysInfo::machineHostName().toStdString() << "\n";
    SingleInstance instance("vorka-test", QString::fromStdString(folder.path().string()));
    EXPECT_TRUE(instance.claim());
}

} // namespace
} // namespace vorka::app
