#include "../vpnd/VpndTestBed.h"

#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/netext/SystemExtensionRequests.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vorka::netext {
namespace {

// Starting the unit brings up a test vpnd, or fails, as the row says.
class FakeServiceControl : public ServiceControl {
public:
    bool canStart = false;
    std::unique_ptr<test::VpndTestBed> started;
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
    const std::string missing = running.socketPath() + ".missing";

    struct Row {
        const char* name;
        std::string socket;
        bool canStart;
        bool launched;
        std::string lastLine;
        bool hinted;
    };
    const std::vector<Row> rows = {
        {"service running", running.socketPath(), false, true, "[Systemextension] System extension installed",
         false},
        {"service started on request", missing, true, true, "[Systemextension] System extension installed",
         false},
        {"service cannot be started", missing + "2", false, false,
         "[Systemextension] System extension requires user approval: app.vorka.client.systemextension", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sink->clear();
        FakeServiceControl service;
        service.canStart = row.canStart;
        service.socketPath = row.socket;
        SystemExtensionRequests requests({row.socket}, service, logger, clock);
        std::optional<std::string> hint;
        requests.setApprovalHandler([&](const std::string& text) { hint = text; });
        requests.installSystemExtension("app.vorka.client");
        requests.waitForRequests();
        EXPECT_EQ(requests.isLaunchSysex(), row.launched);
        const auto records = sink->records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "[Systemextension] Install app.vorka.client.systemextension");
        EXPECT_EQ(records[1].message, row.lastLine);
        EXPECT_EQ(hint.has_value(), row.hinted);
    }
}

TEST(SystemExtensionRequestsTest, DeactivationStopsTheServiceAndNoIdentifierDoesNothing) {
    const auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    ManualClock clock;
    FakeServiceControl service;
    SystemExtensionRequests requests({"/nonexistent/vpnd.sock"}, service, logger, clock);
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

} // namespace
} // namespace vorka::netext
