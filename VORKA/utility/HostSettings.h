#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorka::app {

// The service's hosts as the member set them in the app's own settings file
// (`$XDG_CONFIG_HOME/app.vorka.client/vorka.conf`, one `key = value` a line, `#` comments):
//   api-host = api.example.com[:port]
//   web-host = www.example.com[:port]
// Only plain host names or addresses with an optional port are taken: nothing that adds a scheme,
// a path or credentials. Lines that cannot be used are reported in `problems` and skipped.
struct HostSettings {
    std::optional<std::string> apiHost;
    std::optional<std::string> webHost;
    std::vector<std::string> problems;

    static HostSettings parse(const std::string& text, const std::string& fileName);
    // The file's settings; none when there is no file.
    static HostSettings read(const std::string& path);
    static std::string userFile();
    // The user's file, read once per process; its problems are logged then.
    static const HostSettings& user();
};

bool isPlainHost(const std::string& host);

} // namespace vorka::app
