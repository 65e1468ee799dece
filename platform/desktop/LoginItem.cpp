/*
 * Turns start at login on or off, and tells which it is, by writing, deleting and reading one
 * desktop entry file. These operations ask path() first, which works the location out anew on each
 * call, so without a given config folder they follow the environment of the moment. Writing goes
 * through a temporary file in the same folder and a rename. System errors in writing and deleting
 * become std::system_error, while reading answers false when the file cannot be opened.
 */
#include "platform/desktop/LoginItem.h"

#include "platform/text/Trim.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorka::desktop {

namespace {

// Takes the error from errno, so callers restore errno when cleanup calls came in between.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

LoginItem::LoginItem(std::string id, std::string program, std::optional<std::filesystem::path> configHome)
    : id_(std::move(id)), program_(std::move(program)), configHome_(std::move(configHome)) {}

std::optional<std::filesystem::path> LoginItem::path() const {
    std::filesystem::path home;
    if (configHome_) {
        home = *configHome_;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        home = xdg; // a relative value is invalid and ignored, as the XDG rules say
    } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
        home = std::filesystem::path(user) / ".config";
    } else {
        return std::nullopt;
    }
    return home / "autostart" / (id_ + ".desktop");
}

bool LoginItem::isEnabled() const {
    const auto file = path();
    if (!file) return false;
    std::ifstream in(*file);
    if (!in) return false;
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        line = text::trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Keys count only in the [Desktop Entry] group; another header, such as an action's,
            // switches reading off again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view key = text::trim(std::string_view(line).substr(0, eq));
        const std::string_view value = text::trim(std::string_view(line).substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    // Neither switch was found, so the entry's presence alone means enabled.
    return true;
}

std::string LoginItem::quoteExec(const std::string& program) {
    // Inside double quotes the format reserves ", `, $ and \; each is escaped with a backslash,
    // and the backslash itself is doubled once more by the string escaping of the value.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '\\') {
            // Four backslashes in the file: the string escaping reduces them to two, the quoting
            // to one.
            quoted += "\\\\\\\\";
            continue;
        }
        // a$b becomes "a\\$b" in the file: the string escaping leaves \$, the quoting leaves $.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        // A percent sign starts a field code in Exec, so a literal one is doubled.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        // A line break would end the Exec line and let the rest be read as further keys.
        if (c == '\n' || c == '\r') continue;
        quoted += c;
    }
    return quoted + "\"";
}

void LoginItem::registerItem() {
    const auto file = path();
    if (!file) throw std::system_error(ENOENT, std::generic_category(), "no config folder");
    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    if (error) throw std::system_error(error, "autostart folder");

    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << id_ << "\n"
          << "Exec=" << quoteExec(program_) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const std::string text = entry.str();

    // A new file renamed over the old one: a reader never sees half an entry, and a link that
    // stood at the name is replaced, never followed.
    const std::string temporary = file->string() + ".tmp";
    ::unlink(temporary.c_str());
    // The unlink clears a leftover from an interrupted run; O_EXCL then fails if something takes
    // the name in between.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail("autostart entry");
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            errno = saved;
            fail("autostart entry");
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can report a late write error; the rename is then skipped and the old entry stays as
    // it was.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), file->c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("autostart entry");
    }
}

void LoginItem::unregisterItem() {
    const auto file = path();
    // With no config folder there is nothing to remove, so this returns quietly where registerItem
    // throws.
    if (!file) return;
    if (::unlink(file->c_str()) != 0 && errno != ENOENT) fail("autostart entry");
}

} // namespace vorka::desktop
