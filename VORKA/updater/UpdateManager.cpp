/*
 * Loads the update feed a version reply names and decides whether its newest release is offered. A
 * check stores the feed address, fetches the text hop by hop, parses it, picks the highest version
 * and compares that with the running one. Failures inside the check become a logged result, while
 * a cancelled load leaves as an exception. The mutex guards just the stored address, so it can be
 * read while a fetch is blocking.
 */
#include "VORKA/updater/UpdateManager.h"

#include "VORKA/updater/VersionCompare.h"
#include "api/transport/CurlSession.h"

#include <cstdlib>

namespace vorka::app {
namespace {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool startsWithHttps(const std::string& url) {
    if (url.size() < 8) return false;
    std::string scheme = url.substr(0, 8);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://";
}

// Only absolute https locations are followed; relative ones are resolved against the origin of
// the address they came from.
std::string resolveLocation(const std::string& base, const std::string& location) {
    // A location with its own scheme passes unchanged, even a plain http one; fetch refuses that
    // at the start of its next hop.
    if (location.find("://") != std::string::npos) return location;
    if (location.rfind("//", 0) == 0) return "https:" + location;
    // Adding 3 steps over "://", so the search finds the slash that ends the host. Without a path
    // it is npos, and substr then takes the whole base as origin.
    auto originEnd = base.find('/', base.find("://") + 3);
    auto origin = base.substr(0, originEnd);
    if (!location.empty() && location.front() == '/') return origin + location;
    auto lastSlash = base.rfind('/');
    // From a base path /a/b.xml, "c.xml" becomes /a/c.xml. In an https base without a path the
    // last slash is at index 7, which is not above 5 + 2, so the origin gets a slash of its own.
    return (lastSlash > base.find("://") + 2 ? base.substr(0, lastSlash + 1) : origin + "/") + location;
}

// Header names compare without regard to case, and the first match wins.
std::optional<std::string> header(const api::HeaderMap& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(key[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return value;
    }
    return std::nullopt;
}

} // namespace

UpdateManager::UpdateManager() : UpdateManager(Dependencies{nullptr, VORKA_SHORT_VERSION, nullptr}) {}

// logger_ reads the moved-into dependencies_, which works because dependencies_ is declared first.
// A logger passed in is held by reference and must outlive the manager.
UpdateManager::UpdateManager(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      logger_(dependencies_.logger ? *dependencies_.logger : log::Logger::shared()) {
    if (!dependencies_.session) dependencies_.session = makeFeedSession();
}

std::shared_ptr<api::URLSession> UpdateManager::makeFeedSession() {
    api::CurlSession::Options options;
    // A variable that is set but empty counts as unset.
    if (const char* ca = std::getenv("VORKA_CA_FILE"); ca && *ca) options.caFile = ca;
    options.maxResponseBytes = maxFeedBytes;
    return std::make_shared<api::CurlSession>(std::move(options));
}

bool UpdateManager::needsUpdate(const std::string& serverVersion) const {
    if (!dependencies_.runningVersion) return false;
    return app::needsUpdate(serverVersion, std::string_view{*dependencies_.runningVersion});
}

std::optional<std::string> UpdateManager::appcastURL() const {
    std::lock_guard lock(mutex_);
    return appcastURL_;
}

std::string UpdateManager::fetch(std::string url, std::stop_token token) {
    // Hops 0 to 5 allow six requests, so five redirects are followed and a sixth ends in the throw
    // below the loop.
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!startsWithHttps(url)) throw UpdateError("the update feed address is not https: " + url);
        api::HTTPRequest request;
        request.url = url;
        request.method = "GET";
        request.timeout = feedTimeout;
        api::HTTPResponse response;
        try {
            response = dependencies_.session->load(request, token);
        } catch (const api::TransportError& error) {
            // Cancellation keeps its type so that checkForUpdates can tell it from a failure;
            // other transport errors are wrapped and end as Outcome::failed.
            if (error.code() == api::TransportError::Code::cancelled) throw;
            throw UpdateError(std::string("the update feed could not be loaded: ") + error.what());
        }
        if (response.status >= 300 && response.status < 400) {
            auto location = header(response.headers, "Location");
            if (!location || location->empty()) throw UpdateError("the update feed redirected nowhere");
            url = resolveLocation(url, *location);
            continue;
        }
        if (response.status != 200) {
            throw UpdateError("the update feed answered HTTP " + std::to_string(response.status));
        }
        // A session handed in through Dependencies may have another cap, so the size is checked
        // here too.
        if (response.body.size() > maxFeedBytes) throw UpdateError("the update feed is larger than 1 MB");
        return std::move(response.body);
    }
    throw UpdateError("the update feed redirected too often");
}

UpdateCheck UpdateManager::checkForUpdates(const api::AppVersionModel& reply, std::stop_token token) {
    // Without a feed address the outcome stays noFeed, and the address of an earlier check is
    // kept.
    if (!reply.filePath) return {};
    {
        std::lock_guard lock(mutex_);
        appcastURL_ = *reply.filePath;
    }
    UpdateCheck check;
    try {
        auto items = parseUpdateFeed(fetch(*reply.filePath, token));
        const FeedItem* newest = nullptr;
        for (const auto& item : items) {
            // Replaces the pick only for a strictly higher version: of 1.2, 1.10 and 1.10 the
            // second is chosen, and ties keep the earlier item.
            if (!newest || app::needsUpdate(item.version, std::string_view{newest->version})) newest = &item;
        }
        if (newest && needsUpdate(newest->version)) {
            check.outcome = UpdateCheck::Outcome::available;
            // Copied because newest points into items, which ends with this block.
            check.item = *newest;
        } else {
            check.outcome = UpdateCheck::Outcome::upToDate;
        }
    } catch (const api::TransportError&) {
        throw; // cancelled
    } catch (const std::exception& error) {
        check.outcome = UpdateCheck::Outcome::failed;
        check.error = error.what();
        logger_.write(log::Level::error, "VORKA", "Updater", check.error);
    }
    return check;
}

} // namespace vorka::app
