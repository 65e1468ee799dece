/*
 * Finds, checks and makes folders that must belong to one user alone. homeFolder and xdgFolder
 * only work out paths, while preparePrivateFolder inspects one on disk and may create it or change
 * its mode. userRuntimeFolder tries its candidates in order through that check and gathers the
 * refusals, so its caller gets either a path or an error, not both.
 */
#include "VORKA/utility/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka::app {

namespace {
std::string octal(mode_t mode) {
    // Four octal digits and the terminator fit; the mask drops the file type bits and keeps the
    // permission, set-ID and sticky bits.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}
} // namespace

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const auto home = homeFolder();
    return home.empty() ? home : home / fallback;
}

PrivateFolder preparePrivateFolder(const std::filesystem::path& path, uid_t uid, bool mend) {
    PrivateFolder result;
    const std::string name = path.string();
    struct stat info {};
    // lstat does not follow a link in the last part of the path, so a link is seen as itself and
    // refused below; stat would describe its target.
    if (::lstat(name.c_str(), &info) != 0) {
        if (errno != ENOENT) return {name + " cannot be read: " + std::strerror(errno), {}};
        std::error_code error;
        // A failure here is not reported at once: with a parent still missing, the mkdir below
        // fails and gives the reason.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
        // EEXIST is let through because another process may have made the path since the lstat.
        // The second lstat then puts whatever is there through the same checks.
        if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
            return {name + " cannot be made: " + std::strerror(errno), {}};
        if (::lstat(name.c_str(), &info) != 0) return {name + " cannot be read: " + std::strerror(errno), {}};
    }
    if (S_ISLNK(info.st_mode)) return {name + " is a link, not a folder", {}};
    if (!S_ISDIR(info.st_mode)) return {name + " is not a folder", {}};
    // The owner is settled before the mode, so chmod is reached only for a folder that belongs to
    // uid.
    if (info.st_uid != uid)
        return {name + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
                    std::to_string(uid),
                {}};
    // Any bit for group or others counts: 0750 & 077 leaves 050 and is mended or refused, while
    // 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        if (!mend)
            return {name + " may be entered by other users (mode " + octal(info.st_mode) +
                        "; it must be 0700)",
                    {}};
        if (::chmod(name.c_str(), 0700) != 0)
            return {name +
                        " may be entered by other users and its mode cannot be set: " + std::strerror(errno),
                    {}};
        result.mended =
            name + " could be entered by other users (mode " + octal(info.st_mode) + "); set to 0700";
    }
    return result;
}

RuntimeFolder userRuntimeFolder(const char* xdgRuntimeDir, const std::filesystem::path& runUser,
                                const std::filesystem::path& fallback, uid_t uid) {
    std::string refusals;
    // Folders made by the system for this user: used as they are, never made or mended.
    const auto given = [&](const std::filesystem::path& path) {
        struct stat info {};
        // Returning here keeps preparePrivateFolder from creating a missing folder. A path that
        // cannot be examined adds nothing to the refusals.
        if (::lstat(path.c_str(), &info) != 0) return false;
        const auto checked = preparePrivateFolder(path, uid, false);
        if (!checked.ok()) refusals += "; " + checked.error;
        return checked.ok();
    };
    if (xdgRuntimeDir && *xdgRuntimeDir == '/' && given(xdgRuntimeDir)) return {xdgRuntimeDir, {}};
    const auto own = runUser / std::to_string(uid);
    if (given(own)) return {own.string(), {}};
    if (!fallback.empty() && fallback.is_absolute()) {
        // Unlike the two candidates before it, the fallback may be created or have its mode
        // mended.
        const auto made = preparePrivateFolder(fallback, uid, true);
        if (made.ok()) return {fallback.string(), {}};
        refusals += "; " + made.error;
    } else {
        refusals += "; there is no home folder to make one in";
    }
    return {{}, "no folder for the app's socket and lock is safe" + refusals};
}

} // namespace vorka::app
