/*
 * Reads the member's host overrides from a key-value settings file. user() finds the path with
 * userFile, read loads the text and parse fills the settings, adding a message to problems for
 * each line it turns down. The result is kept for the life of the process.
 */
#include "VORKA/utility/HostSettings.h"

#include "platform/log/Log.h"
#include "platform/text/KeyValueText.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace vorka::app {

bool isPlainHost(const std::string& host) {
    // The host part needs 1 to 253 characters from the listed set, so an empty text fails, as does
    // one with a slash, an @ or a space.
    static const std::regex plain(R"(^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$)");
    return std::regex_match(host, plain);
}

HostSettings HostSettings::parse(const std::string& text, const std::string& fileName) {
    HostSettings settings;
    // A line it cannot use is reported and skipped: the member's other settings still count.
    for (const auto& [key, value, where, problem] : text::KeyValueText::parse(text, fileName).lines) {
        std::optional<std::string>* slot = key == "api-host"   ? &settings.apiHost
                                           : key == "web-host" ? &settings.webHost
                                                               : nullptr;
        // The order matters: a line's own parse problem is reported before its key or value is
        // judged, and slot is known to be set by the time it is written.
        if (!problem.empty()) {
            settings.problems.push_back(problem);
        } else if (!slot) {
            settings.problems.push_back(where + "unknown key '" + key + "' (api-host, web-host)");
        } else if (!isPlainHost(value)) {
            settings.problems.push_back(where + key +
                                        " must be a host name or address with an optional port");
        } else {
            *slot = value;
        }
    }
    return settings;
}

HostSettings HostSettings::read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened, for whatever reason, counts as no settings and records no
    // problem.
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), path);
}

std::string HostSettings::userFile() {
    std::string base;
    // A relative or empty value is passed over, as the XDG rules accept absolute paths only. With
    // neither variable usable the path is empty and user() skips the read.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/app.vorka.client/vorka.conf";
}

const HostSettings& HostSettings::user() {
    static const HostSettings settings = [] {
        const std::string path = userFile();
        HostSettings read = path.empty() ? HostSettings{} : HostSettings::read(path);
        for (const auto& problem : read.problems)
            log::Logger::shared().write(log::Level::error, "VORKA", "settings",
                                        problem + "; the line is ignored");
        return read;
    }();
    return settings;
}

} // namespace vorka::app
