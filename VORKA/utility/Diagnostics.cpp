#include "VORKA/utility/Diagnostics.h"

#include "platform/netid/DeviceIdentifier.h"

#include <cstdio>
#include <fstream>

namespace vorka::app {

namespace {

// A text is printed in quotes, as a debug print shows it.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The desktop file ID of an autostart entry that opens as one ("<id>.desktop" whose first group
// is the desktop entry); none when it does not open, the empty text when it names no ID.
std::optional<std::string> entryID(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        if (line != "[Desktop Entry]") return std::string();
        break;
    }
    if (line != "[Desktop Entry]" || path.extension() != ".desktop") return std::string();
    return path.stem().string();
}

} // namespace

std::optional<std::string> primaryMACAddress() {
    return netid::macAddress();
}

void checkHelperAppExists(const std::optional<std::filesystem::path>& entry, log::Logger& logger) {
    std::error_code error;
    if (entry && std::filesystem::exists(*entry, error))
        logger.print("[checkHelperAppExists] Login App Path: " + quoted(entry->string()));
    else
        logger.print("[checkHelperAppExists] No Exist Login App");
    if (!entry) return;
    const auto id = entryID(*entry);
    if (!id) return;
    if (id->empty())
        logger.print("[checkHelperAppExists] No Exist BundleID");
    else
        logger.print("[checkHelperAppExists] Login App BundleID: " + quoted(*id));
}

void debugPrintAddress(const void* address, log::Logger& logger) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    logger.print(text);
}

} // namespace vorka::app
