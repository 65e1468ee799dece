#pragma once

#include <string>

namespace vorka::app {

// The app's build-time identity and the addresses of the service's web pages.
struct AppConstant {
    AppConstant() = delete;

    // Plays the bundle identifier: the keyring items, the shared folder and the vpnd profiles use it.
    static std::string bundleIdentifier();
    static std::string bundleName();
    static std::string shortVersion();
    // "ver. " + the short version.
    static std::string versionLabel();

    // The web host: VORKA_WEB_HOST when it names a plain host, else the member's settings file's
    // (HostSettings), else the build's default.
    static std::string webHost();
    static std::string homeURL();
    static std::string signUpURL();
    static std::string findIDPasswordURL();
    static std::string staticPaymentURL();
    static std::string dynamicPaymentURL();
    static std::string ipChangeURL();
};

// Names of the notifications the app itself owns (the VPN control's are calls: ConnectNotices).
namespace NotificationName {
inline constexpr const char* splashEndDelay = "Splash_End_Delay";
inline constexpr const char* scrollTo = "Scroll_To";
} // namespace NotificationName

} // namespace vorka::app
