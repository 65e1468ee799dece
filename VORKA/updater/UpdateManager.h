#pragma once

#include "VORKA/updater/UpdateFeed.h"
#include "api/models/AppVersionModel.h"
#include "api/transport/URLSession.h"
#include "platform/log/Log.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::app {

// What an update check found.
struct UpdateCheck {
    enum class Outcome {
        noFeed,    // the version reply names no feed: nothing was checked
        upToDate,  // the feed has nothing newer than the running app
        available, // item holds the newest release
        failed,    // error says why; nothing is offered
    };
    Outcome outcome = Outcome::noFeed;
    std::optional<FeedItem> item;
    std::string error;
};

// Decides whether the server's version is newer than the running app, and reads the update feed
// that the server's version reply names. Offering the release and opening its download belong to
// the caller.
class UpdateManager {
public:
    struct Dependencies {
        std::shared_ptr<api::URLSession> session;  // the feed's own session, see makeFeedSession
        std::optional<std::string> runningVersion; // this build's version
        log::Logger* logger = nullptr;             // the shared one when none
    };

    static constexpr std::size_t maxFeedBytes = 1024 * 1024;
    static constexpr int maxRedirects = 5;
    static constexpr double feedTimeout = 30;

    UpdateManager();
    explicit UpdateManager(Dependencies dependencies);

    // A session for feeds: the system's CA store (or VORKA_CA_FILE) and replies capped at
    // maxFeedBytes.
    static std::shared_ptr<api::URLSession> makeFeedSession();

    bool needsUpdate(const std::string& serverVersion) const;

    // Fetches the feed of reply.filePath over https (redirects followed only to https) and picks
    // its newest release. Blocks: never call it on the UI thread. Failures are logged and come
    // back as Outcome::failed; a stop request throws TransportError (cancelled).
    UpdateCheck checkForUpdates(const api::AppVersionModel& reply, std::stop_token token);

    // The feed address of the last check that had one.
    std::optional<std::string> appcastURL() const;

private:
    std::string fetch(std::string url, std::stop_token token);

    Dependencies dependencies_;
    log::Logger& logger_;
    mutable std::mutex mutex_;
    std::optional<std::string> appcastURL_;
};

} // namespace vorka::app
