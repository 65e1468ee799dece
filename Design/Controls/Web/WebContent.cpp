/*
 * Sets up Qt WebEngine for the module's pages and sorts out which addresses go to the browser.
 * registerDesignScheme has to run before the first ContentProfile is made, because the profile
 * installs the handler for that scheme but does not register the scheme itself. WebLinks hands an
 * address to the desktop only after isWebUrl accepts it.
 */
#include "WebContent.h"

#include "Design/Foundation/DesignResources.h"
#include "DesignResourceSchemeHandler.h"

#include <QDesktopServices>
#include <QWebEngineUrlScheme>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <mutex>

namespace Design::Web {

void registerDesignScheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        QWebEngineUrlScheme scheme(designScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // Secure and CORS-enabled so that pages of any origin may load the fonts; not local, so it grants
        // no access to files.
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    });
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

ContentProfile::ContentProfile(QObject* parent)
    : QObject(parent), profile_(new QQuickWebEngineProfile(this)) {
    profile_->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    profile_->installUrlSchemeHandler(designScheme, new DesignResourceSchemeHandler(profile_));
}

bool WebLinks::open(const QUrl& url) const {
    if (!Web::isWebUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace Design::Web
