#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace vorka::app {

// The user's home folder: $HOME, else the password database's; empty when neither is an
// absolute path.
std::filesystem::path homeFolder();

// $<variable> when it is an absolute path, else <home>/<fallback>; empty without a home.
std::filesystem::path xdgFolder(const char* variable, const char* fallback);

// What became of a folder that must be the user's alone.
struct PrivateFolder {
    std::string error;  // empty: the folder is fit; else why it is not, for the user to read
    std::string mended; // what was put right, for the log
    bool ok() const { return error.empty(); }
};

// Makes `path` (mode 0700, its missing parents too) or checks the one there: it must be a real
// folder, not a link, of user `uid`. One of that user's that others may enter or write is
// mended to 0700 when `mend` is set, else refused.
PrivateFolder preparePrivateFolder(const std::filesystem::path& path, uid_t uid, bool mend);

// The user's runtime folder, for sockets and locks: $XDG_RUNTIME_DIR when it is safe, else
// /run/user/<uid> (what logind makes), else `fallback` (made inside the user's own folders). A
// folder anyone else owns or may write is never used: another user could have made it. `error`
// names each folder that was refused, and why, when none is fit.
struct RuntimeFolder {
    std::string path;
    std::string error;
};
RuntimeFolder userRuntimeFolder(const char* xdgRuntimeDir, const std::filesystem::path& runUser,
                                const std::filesystem::path& fallback, uid_t uid);

} // namespace vorka::app
