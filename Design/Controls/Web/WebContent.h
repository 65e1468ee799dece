#pragma once

#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace Design::Web {

// Registers the scheme of the module's font resources with Qt WebEngine, once per process; later calls do
// nothing. Qt WebEngine takes new schemes only until its first profile is made.
void registerDesignScheme();

// Only http and https leave the app, and only to the browser.
bool isWebUrl(const QUrl& url);

// The profile every web view of the module uses: off the record (no cookies, cache or storage on disk),
// with the module's fonts served under the design scheme. Made on first use, so that a program that never
// shows a web view never starts the engine.
class ContentProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)

public:
    explicit ContentProfile(QObject* parent = nullptr);

    QQuickWebEngineProfile* profile() const { return profile_; }

private:
    QQuickWebEngineProfile* profile_;
};

// Links: WebLinks.open(url) opens an http or https address in the browser and ignores anything else.
class WebLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE bool isWebUrl(const QUrl& url) const { return Web::isWebUrl(url); }
    Q_INVOKABLE bool open(const QUrl& url) const;
};

} // namespace Design::Web
