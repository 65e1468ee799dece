/*
 * Helpers that open web addresses, read shortcut keys and make timestamped identifiers. The
 * opener, clock, random source and UUID source come from the caller; an empty random or UUID
 * source falls back to a built-in one, while an empty opener makes openURL return false.
 */
#include "VORKA/utility/Utility.h"

#include "api/models/UUID.h"

#include <QDesktopServices>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace vorka::app {

URLOpener desktopOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool openURL(const std::string& text, const URLOpener& opener) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return opener && opener(url);
}

std::optional<QString> keyEquivalent(const QString& text) {
    const QString lower = text.toLower();
    if (lower.isEmpty()) return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    const qsizetype end = finder.toNextBoundary();
    // A letter and its combining marks stay together as one key; if no boundary is found, the
    // whole text is taken.
    return lower.left(end > 0 ? end : lower.size());
}

namespace {

std::string localTimestamp(const Clock& clock) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock.wallNow());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
    return buffer;
}

int drawNumber() {
    std::random_device device;
    // Both bounds are inclusive, so 0 and 9999 can be drawn.
    return std::uniform_int_distribution<int>(0, 9999)(device);
}

} // namespace

std::string makeTimestampRandomID(const Clock& clock, const RandomSource& random) {
    const int number = random ? random() : drawNumber();
    char digits[8];
    // The clamp holds a caller's source to four digits: 12345 becomes 9999, and 7 is padded to
    // 0007.
    std::snprintf(digits, sizeof digits, "%04d", std::clamp(number, 0, 9999));
    return localTimestamp(clock) + digits;
}

std::string makeTimestampUUID(const Clock& clock, const UUIDSource& uuid) {
    return localTimestamp(clock) + (uuid ? uuid() : api::UUID::random().uuidString());
}

} // namespace vorka::app
