/*
 * Checks how an update is chosen: first the version comparison by itself, then whole checks in
 * which an UpdateManager fetches an RSS feed over HTTPS from a local test server. A typical feed
 * test scripts the server's answer with serve, builds a manager, and hands it a reply whose
 * filePath is the feed address. The release offered comes from the feed, not from the version in
 * that reply. The server, log and logger belong to the fixture, so a manager must not be used
 * after its test ends.
 */
#include "VORKA/updater/UpdateManager.h"
#include "VORKA/updater/VersionCompare.h"
#include "api/transport/CurlSession.h"
#include "tests/support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorka::app {
namespace {

// Parts are compared as numbers, left to right, over the positions both lists have. "1.2.10" beats
// "1.2.9" because 10 > 9, while "1.2.1" against "1.2" ties on 1 and 2 and the extra part counts
// for nothing. Parts that are not numbers are dropped: "1..2" becomes 1, 2 and beats 1, 1. An
// empty list on either side, or no running version, means no update.
TEST(UpdateVersionTest, ComparesNumbersOverTheShorterList) {
    struct Case {
        std::string server;
        std::optional<std::string> running;
        bool expected;
    };
    const Case cases[] = {
        {"1.2.10", "1.2.9", true},
        {"1.3", "1.2.9", true},
        {"1.2.9", "1.3", false},
        {"1.2.1", "1.2", false},
        {"1.2", "1.2.1", false},
        {"1.2", "1.2", false},
        {"2.0-beta", "1.9", true},
        {"latest", "1.0", false},
        {"1..2", "1.1", true},
        {"01.2", "1.10", false},
        {"+3", "2", true},
        {"-1", "0", false},
        {"1.2.x", "1.1", true},
        {"", "1.0", false},
        {"1.0", "", false},
        {"2", std::nullopt, false},
        {"9223372036854775808.1", "1.0", false}, // out of range: dropped, leaving 1 against 1
        {"-9223372036854775808", "0", false},
        {"1. 2", "1.1", false}, // " 2" is not a number
        {"1.+-2", "1.1", false},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> running;
        // The view points into the string held by the case, which outlives the call; without a
        // running version it stays nullopt.
        if (c.running) running = *c.running;
        EXPECT_EQ(needsUpdate(c.server, running), c.expected)
            << c.server << " vs " << c.running.value_or("(none)");
    }
    // INT64_MIN itself still fits and is kept, and a leading plus sign is accepted.
    EXPECT_EQ(versionNumbers("-9223372036854775808.+7"), (std::vector<std::int64_t>{INT64_MIN, 7}));
}

// The items are pasted in as raw XML. The u prefix is declared here, so the version elements and
// attributes in them only parse inside this wrapper.
std::string feed(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="urn:x-vorka-update"><channel><title>VORKA</title>)" +
           items + "</channel></rss>";
}

// CDATA lets the notes carry markup such as <p> without it being read as feed elements. The
// version and link are not escaped, so they must be valid XML text.
std::string item(const std::string& version, const std::string& link, const std::string& notes = "새 기능") {
    return "<item><title>VORKA " + version + "</title><u:shortVersionString>" + version +
           "</u:shortVersionString><description><![CDATA[" + notes + "]]></description><link>" + link +
           "</link></item>";
}

// Gives each test its own server and log. Managers keep a pointer to the fixture's logger.
class UpdateFeedTest : public ::testing::Test {
protected:
    // The server's own CA file is needed for the HTTPS connection to verify. The response limit is
    // the manager's feed limit, which the oversized-feed case depends on.
    UpdateManager manager(std::optional<std::string> running = "1.2.0") {
        api::CurlSession::Options options;
        options.caFile = server.caFile();
        options.maxResponseBytes = UpdateManager::maxFeedBytes;
        return UpdateManager({std::make_shared<api::CurlSession>(options), std::move(running), &logger});
    }

    // 9.9.9 is above the default running version 1.2.0, so an upToDate result shows that the feed
    // decides and not this number.
    api::AppVersionModel reply(const std::string& path) {
        api::AppVersionModel model;
        model.version = "9.9.9";
        model.filePath = server.baseURL() + path;
        return model;
    }

    void serve(std::function<test::ScriptedReply(const test::RecordedRequest&)> handler) {
        server.setHandler(std::move(handler));
    }

    test::HttpsTestServer server;
    // Must stay declared before logger, whose initializer reads it.
    std::shared_ptr<log::MemorySink> memory = std::make_shared<log::MemorySink>();
    log::Logger logger{memory};
};

// The newest release sits in the middle of the first feed, so neither the first nor the last item
// would pass, and 1.10.0 must beat 1.3.0 by number, not by text. The last case has no version
// element and takes 2.0 from the enclosure's attribute.
TEST_F(UpdateFeedTest, OffersTheNewestReleaseOnlyWhenItIsNewer) {
    struct Case {
        std::string items;
        UpdateCheck::Outcome outcome;
        std::string version;
    };
    const Case cases[] = {
        {item("1.3.0", "https://example.invalid/a") + item("1.10.0", "https://example.invalid/b") +
             item("1.2.5", "https://example.invalid/c"),
         UpdateCheck::Outcome::available, "1.10.0"},
        {item("1.2.0", "https://example.invalid/a"), UpdateCheck::Outcome::upToDate, ""},
        {item("1.1.9", "https://example.invalid/a"), UpdateCheck::Outcome::upToDate, ""},
        {"<item><title>no version</title></item>", UpdateCheck::Outcome::upToDate, ""},
        {"<item><enclosure url=\"https://example.invalid/f.deb\" u:version=\"2.0\"/></item>",
         UpdateCheck::Outcome::available, "2.0"},
    };
    for (const auto& c : cases) {
        auto body = feed(c.items);
        // The handler keeps its own copy of the body, since the server holds it beyond this
        // statement.
        serve([body](const test::RecordedRequest&) { return test::ScriptedReply{200, {}, body, {}}; });
        auto m = manager();
        auto check = m.checkForUpdates(reply("/appcast.xml"), {});
        EXPECT_EQ(check.outcome, c.outcome) << c.items << " " << check.error;
        if (c.outcome == UpdateCheck::Outcome::available) {
            // Stops the test before an empty item is dereferenced.
            ASSERT_TRUE(check.item);
            EXPECT_EQ(check.item->version, c.version);
        }
        EXPECT_EQ(m.appcastURL(), server.baseURL() + "/appcast.xml");
    }
}

TEST_F(UpdateFeedTest, ReadsTitleNotesAndLinkOfTheRelease) {
    // The blanks around the link are deliberate: the download address must come back trimmed,
    // while the notes keep their markup.
    auto body = feed(item("2.0.1", " https://vorka.example/download ", "<p>빠른 연결</p>"));
    serve([body](const test::RecordedRequest&) { return test::ScriptedReply{200, {}, body, {}}; });
    auto check = manager().checkForUpdates(reply("/appcast.xml"), {});
    ASSERT_EQ(check.outcome, UpdateCheck::Outcome::available) << check.error;
    EXPECT_EQ(check.item->title, "VORKA 2.0.1");
    EXPECT_EQ(check.item->notes, "<p>빠른 연결</p>");
    EXPECT_EQ(check.item->downloadURL, "https://vorka.example/download");
}

// Every case must end as failed, with no item and with an error that also reaches the log. The two
// download cases offer 3.0, which is newer than 1.2.0, so only the scheme of the link can be the
// reason for refusal.
TEST_F(UpdateFeedTest, RefusesWhatCannotBeTrustedAndOffersNothing) {
    struct Case {
        std::string name;
        std::function<test::ScriptedReply(const test::RecordedRequest&)> handler;
        std::string path;
    };
    // One byte over the limit, the smallest body that must be refused.
    std::string big(UpdateManager::maxFeedBytes + 1, ' ');
    const Case cases[] = {
        {"redirect to http",
         [](const test::RecordedRequest&) {
             return test::ScriptedReply{302, {{"Location", "http://127.0.0.1:1/appcast.xml"}}, "", {}};
         },
         "/appcast.xml"},
        {"redirect loop",
         [](const test::RecordedRequest& r) {
             // Redirects to the path just requested, so it ends only when the client gives up.
             return test::ScriptedReply{301, {{"Location", r.path}}, "", {}};
         },
         "/appcast.xml"},
        {"over 1 MB",
         [big](const test::RecordedRequest&) {
             return test::ScriptedReply{200, {}, big, {}};
         },
         "/appcast.xml"},
        {"broken XML",
         [](const test::RecordedRequest&) {
             return test::ScriptedReply{200, {}, "<rss><channel><item>", {}};
         },
         "/appcast.xml"},
        {"not a feed",
         [](const test::RecordedRequest&) {
             // Well-formed XML, unlike the case before, but its root is not a feed.
             return test::ScriptedReply{200, {}, "<html></html>", {}};
         },
         "/appcast.xml"},
        {"download over http",
         [](const test::RecordedRequest&) {
             return test::ScriptedReply{200, {}, feed(item("3.0", "http://vorka.example/x")), {}};
         },
         "/appcast.xml"},
        {"download as a file URL",
         [](const test::RecordedRequest&) {
             return test::ScriptedReply{200, {}, feed(item("3.0", "file:///etc/passwd")), {}};
         },
         "/appcast.xml"},
        {"server error",
         [](const test::RecordedRequest&) {
             return test::ScriptedReply{500, {}, "", {}};
         },
         "/appcast.xml"},
    };
    for (const auto& c : cases) {
        serve(c.handler);
        auto check = manager().checkForUpdates(reply(c.path), {});
        EXPECT_EQ(check.outcome, UpdateCheck::Outcome::failed) << c.name;
        EXPECT_FALSE(check.item) << c.name;
        // Needed beside the log check below, because an empty error would be found in any text.
        EXPECT_FALSE(check.error.empty()) << c.name;
        EXPECT_NE(memory->text().find(check.error), std::string::npos) << c.name;
    }
}

TEST_F(UpdateFeedTest, FollowsHttpsRedirectsAndRefusesAnHttpFeedAddress) {
    auto body = feed(item("1.5", "https://vorka.example/d"));
    serve([body](const test::RecordedRequest& r) {
        if (r.path == "/old") return test::ScriptedReply{302, {{"Location", "/appcast.xml"}}, "", {}};
        return test::ScriptedReply{200, {}, body, {}};
    });
    auto check = manager().checkForUpdates(reply("/old"), {});
    EXPECT_EQ(check.outcome, UpdateCheck::Outcome::available) << check.error;
    // One request for /old and one for the address it redirects to.
    EXPECT_EQ(server.requestCount(), 2u);

    api::AppVersionModel plain;
    plain.filePath = "http://127.0.0.1:" + std::to_string(server.port()) + "/appcast.xml";
    // Resets the count so that the zero below covers only the plain http attempt.
    server.clearRequests();
    EXPECT_EQ(manager().checkForUpdates(plain, {}).outcome, UpdateCheck::Outcome::failed);
    EXPECT_EQ(server.requestCount(), 0u);
}

// A newer version in the reply is not enough: without filePath the outcome is noFeed, no address
// is remembered and the server is not contacted.
TEST_F(UpdateFeedTest, NoFeedAddressChecksNothing) {
    api::AppVersionModel none;
    none.version = "9.0";
    auto m = manager();
    EXPECT_EQ(m.checkForUpdates(none, {}).outcome, UpdateCheck::Outcome::noFeed);
    EXPECT_FALSE(m.appcastURL());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UpdateFeedTest, WithoutARunningVersionNothingIsNewer) {
    serve([](const test::RecordedRequest&) {
        return test::ScriptedReply{200, {}, feed(item("99.0", "https://vorka.example/d")), {}};
    });
    // With nullopt even 99.0 is not newer, and the check reports upToDate rather than failed.
    auto m = manager(std::nullopt);
    EXPECT_FALSE(m.needsUpdate("99.0"));
    EXPECT_EQ(m.checkForUpdates(reply("/appcast.xml"), {}).outcome, UpdateCheck::Outcome::upToDate);
}

} // namespace
} // namespace vorka::app
