/*
 * Answers the app's identity texts and builds its web page addresses. Each page address is made by
 * webAddress from https, the host that webHost settles and a fixed path. The host and the
 * addresses are function-local statics settled on first use, so a later change of the environment
 * or the settings file has no effect until the process restarts.
 */
#include "VORKA/utility/AppConstant.h"

#include "VORKA/utility/HostSettings.h"

#include "platform/process/ProgramInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vorka::app {

namespace {

// A host name or address with an optional port; anything that could add a path, a query or
// credentials to the addresses we open is refused.
std::string webAddress(const char* path) {
    return "https://" + AppConstant::webHost() + path;
}

} // namespace

std::string AppConstant::bundleIdentifier() {
    return process::appBundleIdentifier;
}

std::string AppConstant::bundleName() {
    return "VORKA";
}

std::string AppConstant::shortVersion() {
    return VORKA_SHORT_VERSION;
}

std::string AppConstant::versionLabel() {
    return "ver. " + shortVersion();
}

std::string AppConstant::webHost() {
    // The lambda runs once, even when threads race to the first call. A VORKA_WEB_HOST that fails
    // isPlainHost does not end the lookup; it falls through to the settings.
    static const std::string host = [] {
        const char* given = std::getenv("VORKA_WEB_HOST");
        if (given && isPlainHost(given)) return std::string(given);
        // HostSettings::parse has already put this value through isPlainHost.
        if (const auto& set = HostSettings::user().webHost) return *set;
        return std::string(VORKA_DEFAULT_WEB_HOST);
    }();
    return host;
}

std::string AppConstant::homeURL() {
    static const std::string url = webAddress("");
    return url;
}

std::string AppConstant::signUpURL() {
    static const std::string url = webAddress("/signup");
    return url;
}

std::string AppConstant::findIDPasswordURL() {
    static const std::string url = webAddress("/user/find-id-pw");
    return url;
}

std::string AppConstant::staticPaymentURL() {
    static const std::string url = webAddress("/payment/static-normal");
    return url;
}

std::string AppConstant::dynamicPaymentURL() {
    static const std::string url = webAddress("/payment/dynamic-normal");
    return url;
}

std::string AppConstant::ipChangeURL() {
    static const std::string url = webAddress("/my/ip-change");
    return url;
}

} // namespace vorka::app
