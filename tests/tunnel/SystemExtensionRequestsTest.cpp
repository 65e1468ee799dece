/*
 * Checks how requests to install or remove the system extension turn into actions on the vpnd
 * service, and how the systemd control runs its program. The request tests use a fake service
 * control that can bring up a real test daemon on the socket being looked for. Requests finish in
 * the background, so each test calls waitForRequests() before it reads the log, the launched flag
 * or the counters. The systemd test replaces systemctl with a shell script that records how it was
 * called.
 */
#include "../vpnd/VpndTestBed.h"

#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace vorka::netext {
namespace {

// Starting the unit brings up a test vpnd, or fails, as the row says.
class FakeServiceControl : public ServiceControl {
public:
    bool canStart = false;
    // Held here so that the daemon outlives startService() and runs until the fake is destroyed.
    std::unique_ptr<test::VpndTestBed> started;
    // Must be the path the requests look at, or a started daemon would not be found.
    std::string socketPath;
    int starts = 0, stops = 0;

    bool startService() override {
        ++starts;
        if (canStart)
            started = std::make_unique<test::VpndTestBed>(
                std::map<std::string, std::string>{{"--socket", socketPath}});
        return canStart;
    }
    bool stopService() override {
        ++stops;
        return true;
    }
    bool restartService() override { return false; }
};

TEST(SystemExtensionRequestsTest, ActivationFindsStartsOrAsksForTheService) {
    const auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    ManualClock clock;
    test::VpndTestBed running;
    // A path next to the live socket where nothing listens.
    const std::string missing = running.socketPath() + ".missing";

    struct Row {
        const char* name;
        std::string socket;
        bool canStart;
        bool launched;
        std::string lastLine;
        bool hinted;
        log::Level lastLevel;
    };
    // The rows are: found at once, found after a start, and not startable. The last uses a path of
    // its own, so nothing the second row's daemon did at its path can affect it.
    const std::vector<Row> rows = {
        {"service running", running.socketPath(), false, true, "[Systemextension] System extension installed",
         false, log::Level::info},
        {"service started on request", missing, true, true, "[Systemextension] System extension installed",
         false, log::Level::info},
        {"service cannot be started", missing + "2", false, false,
         "[Systemextension] System extension requires user approval: app.vorka.client.systemextension", true,
         log::Level::warning},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sink->clear();
        // Each row gets a fresh fake, so a daemon started for one row is gone before the next. It
        // is declared before the requests object that refers to it and so outlives it.
        FakeServiceControl service;
        service.canStart = row.canStart;
        service.socketPath = row.socket;
        test::CountingExecutor executor;
        SystemExtensionRequests requests({row.socket}, service, logger, clock, executor);
        std::optional<std::string> hint;
        requests.setApprovalHandler([&](const std::string& text) { hint = text; });
        requests.installSystemExtension("app.vorka.client");
        requests.waitForRequests();
        EXPECT_EQ(requests.isLaunchSysex(), row.launched);
        const auto records = sink->records();
        // One line for the request and one for its outcome, whichever way it went.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "[Systemextension] Install app.vorka.client.systemextension");
        EXPECT_EQ(records[1].message, row.lastLine);
        // A request is routine; only what the member must act on stands out.
        EXPECT_EQ(records[0].level, log::Level::info);
        EXPECT_EQ(records[1].level, row.lastLevel);
        EXPECT_EQ(hint.has_value(), row.hinted);
    }
}

TEST(SystemExtensionRequestsTest, DeactivationStopsTheServiceAndNoIdentifierDoesNothing) {
    const auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    ManualClock clock;
    FakeServiceControl service;
    test::CountingExecutor executor;
    SystemExtensionRequests requests({"/nonexistent/vpnd.sock"}, service, logger, clock, executor);
    // An empty identifier is dropped before anything is logged or the service is touched, for both
    // kinds of request.
    requests.installSystemExtension("");
    requests.uninstallSystemExtension("");
    requests.waitForRequests();
    EXPECT_TRUE(sink->records().empty());
    EXPECT_EQ(service.starts + service.stops, 0);

    requests.uninstallSystemExtension("app.vorka.client");
    requests.waitForRequests();
    EXPECT_EQ(service.stops, 1);
    // As the platform does, a finished deactivation reads as installed.
    EXPECT_TRUE(requests.isLaunchSysex());
    EXPECT_EQ(sink->text(), "[Systemextension] Uninstall app.vorka.client.systemextension\n"
                            "[Systemextension] System extension installed\n");
}

// The unit's verbs reach the service manager as exactly three arguments, and only its exit status 0 is
// success; a program that cannot be started is a failure, not a crash.
TEST(SystemdServiceControlTest, RunsTheServiceManagerWithTheVerbAndTheUnit) {
    test::TempFolder folder;
    const std::string program = folder.string() + "/systemctl";
    const std::string calls = folder.string() + "/calls";
    // Records its arguments one to a line; "stop" fails.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << calls << "'\necho >> '" << calls
                           << "'\n[ \"$1\" != stop ]\n";
    ::chmod(program.c_str(), 0700);

    // The space in the unit's name shows that it arrives as one argument, not split by a shell.
    SystemdServiceControl unit("vorka vpnd.service", program);
    EXPECT_TRUE(unit.startService());
    EXPECT_FALSE(unit.stopService());
    EXPECT_TRUE(unit.restartService());
    std::ifstream in(calls);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "start|vorka vpnd.service|\nstop|vorka vpnd.service|\nrestart|vorka vpnd.service|\n");

    EXPECT_FALSE(SystemdServiceControl("vorka-vpnd.service", folder.string() + "/missing").startService());
    // A program named without a path is expected to fail as well.
    EXPECT_FALSE(SystemdServiceControl("vorka-vpnd.service", "systemctl").startService());
}

} // namespace
} // namespace vorka::netext
