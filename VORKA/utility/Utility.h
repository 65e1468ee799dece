#pragma once

#include "platform/clock/Clock.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace vorka::app {

// Hands a URL to the desktop's browser; returns whether the desktop took it.
using URLOpener = std::function<bool(const QUrl&)>;
// The program's opener: the desktop's default browser.
URLOpener desktopOpener();

// Opens an http or https address with `opener`. Anything else (file:, custom schemes, text that is
// no URL) is refused and nothing is opened; returns whether the address was handed on.
bool openURL(const std::string& text, const URLOpener& opener);

// The keyboard key of a stored shortcut text: its first user-perceived character, lower-cased;
// none for an empty text.
std::optional<QString> keyEquivalent(const QString& text);

// A number from 0 to 9999.
using RandomSource = std::function<int()>;
// A new UUID's 36-character upper-case text.
using UUIDSource = std::function<std::string()>;

// The local time as "yyyyMMddHHmmss" followed by a random number of four digits (18 characters).
std::string makeTimestampRandomID(const Clock& clock = Clock::system(), const RandomSource& random = {});
// The local time as "yyyyMMddHHmmss" followed by a new UUID (50 characters).
std::string makeTimestampUUID(const Clock& clock = Clock::system(), const UUIDSource& uuid = {});

} // namespace vorka::app
