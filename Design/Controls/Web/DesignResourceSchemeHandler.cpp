/*
 * Narrows each request down to one bare file name, then tries it first as a font file on disk and
 * next as a family stylesheet built in memory. The sheets name their fonts by relative addresses,
 * so a page that loads one comes back here for the font files.
 */
#include "DesignResourceSchemeHandler.h"

#include "Design/Controls/HTMLPage.h"
#include "Design/Foundation/DesignResources.h"
#include "Design/Foundation/FontType.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QWebEngineUrlRequestJob>

namespace Design::Web {

namespace {

bool isBundledFont(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".ttf")) &&
           QFile::exists(QDir(designResources()).filePath(fileName));
}

} // namespace

std::optional<QByteArray> DesignResourceSchemeHandler::stylesheet(const QString& fileName) {
    bool known = false;
    QByteArray css;
    // The loop runs through all types because several faces can share one sheet. A family counts
    // as known before its files are checked, so one with no bundled face gives an empty sheet
    // rather than none.
    for (FontType type : allFontTypes()) {
        if (webFontStylesheetName(type) != fileName) continue;
        known = true;
        const QString file = rawValue(type) + QStringLiteral(".ttf");
        if (!isBundledFont(file)) continue;
        css += QStringLiteral("@font-face {\n  font-family: '%1';\n  src: url('%2') format('truetype');\n"
                              "  font-weight: %3;\n}\n")
                   .arg(familyName(type), file, cssFontWeight(rawValue(type)))
                   .toUtf8();
    }
    if (!known) return std::nullopt;
    return css;
}

void DesignResourceSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    // One file name directly under the host; no folders, no queries.
    const QString name = path.mid(1);
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(designFontHost) ||
        !path.startsWith(QLatin1Char('/')) || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')) || url.hasQuery()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (isBundledFont(name)) {
        // The job owns the file, since the engine goes on reading it after this method returns;
        // the file is freed along with the job.
        auto* file = new QFile(QDir(designResources()).filePath(name), job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        job->reply("font/ttf", file);
        return;
    }
    if (const auto css = stylesheet(name)) {
        auto* buffer = new QBuffer(job);
        buffer->setData(*css);
        job->reply("text/css", buffer);
        return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

} // namespace Design::Web
