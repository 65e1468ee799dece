#include "VORKA/utility/HostSettings.h"

#include "platform/log/Log.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace vorka::app {

namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

bool isPlainHost(const std::string& host) {
    static const std::regex plain(R"(^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$)");
    return std::regex_match(host, plain);
}

HostSettings HostSettings::parse(const std::string& text, const std::string& fileName) {
    HostSettings settings;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            settings.problems.push_back(where + "not a `key = value` line");
            continue;
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        std::optional<std::string>* slot = key == "api-host"   ? &settings.apiHost
                                           : key == "web-host" ? &settings.webHost
                                                               : nullptr;
        if (!slot) {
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
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), path);
}

std::string HostSettings::userFile() {
    std::string base;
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
