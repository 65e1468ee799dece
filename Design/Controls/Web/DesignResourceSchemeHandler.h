#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace Design::Web {

// Serves the module's font files and one stylesheet per family (its bundled faces by weight) to web
// pages, read-only: GET vorka-design://fonts/<file>. Anything else is not found.
class DesignResourceSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The family stylesheet of that file name, from the faces whose files are bundled; none for a name
    // that is no family's.
    static std::optional<QByteArray> stylesheet(const QString& fileName);
};

} // namespace Design::Web
