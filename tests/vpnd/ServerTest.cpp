// The socket server on its own loop: whatever a request makes throw is answered under its id and
// logged, and the loop serves on.
#include "VpndTestBed.h"

#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"
#include "vpnd/Server.h"

#include <gtest/gtest.h>

#include <grp.h>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using nlohmann::json;

TEST(VpndServerTest, ARequestThatMakesAnythingThrowIsAnsweredUnderItsIdAndServingGoesOn) {
    const TempFolder folder("vorka-server");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    vpnd::EventLoop loop{Clock::system()};
    // The test's own group: its client is a member, whoever runs it.
    const group* own = ::getgrgid(::getgid());
    ASSERT_TRUE(own);
    vpnd::Server server(loop, {.socketPath = folder.string() + "/vpnd.sock", .group = own->gr_name}, logger);
    server.handle("json", [](const vpnd::Request& request) { (void)request.body().at("missing"); });
    server.handle("runtime", [](const vpnd::Request&) { throw std::runtime_error("the disk is gone"); });
    server.handle("system", [](const vpnd::Request&) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "writing");
    });
    server.handle("other", [](const vpnd::Request&) { throw 42; });
    server.handle("version", [](const vpnd::Request& request) { request.reply({{"version", 1}}); });
    server.listen();
    vpnd::LoopPoster poster(loop);
    std::jthread thread([&] { loop.run(); });

    RawClient client(folder.string() + "/vpnd.sock");
    const struct {
        const char* op;
        const char* message;
    } cases[] = {
        {"json", "malformed request: "},
        {"runtime", "the request could not be served"},
        {"system", "the request could not be served"},
        {"other", "the request could not be served"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        client.sendLine(json{{"id", ++id}, {"op", c.op}}.dump());
        const auto reply = client.receive(30s);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_EQ((*reply)["error"]["message"].get<std::string>().rfind(c.message, 0), 0u) << *reply;
    }
    client.sendLine(R"({"id":"last","op":"version"})");
    EXPECT_EQ(client.receive(30s), (json{{"id", "last"}, {"ok", true}, {"version", 1}}));
    poster.post([&] { loop.quit(); });
    thread.join();
    // The first fault is logged with its reason; the journal hears of at most one a second.
    EXPECT_NE(sink->text().find("the disk is gone"), std::string::npos) << sink->text();
}

} // namespace
} // namespace vorka::test
