#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vorka::handoff {

// The token hand-off between the app and the provider: one folder per user, "<parent>/<uid>",
// made by vorka-vpnd. The parent belongs to root and lets users through without listing it; the
// folder belongs to its user alone. Nobody but root can create, replace or redirect either.
inline constexpr std::string_view kDefaultParent = "/var/lib/app.vorka.client.handoff";
inline constexpr mode_t kParentMode = 0711;
inline constexpr mode_t kFolderMode = 0700;

// "<parent>/<uid>".
std::string folderPath(const std::string& parent, uid_t uid);

// An open directory; closed when it goes.
class Directory {
public:
    explicit Directory(int fd = -1) : fd_(fd) {}
    Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();
    int fd() const { return fd_; }

private:
    int fd_;
};

// Opens an absolute path that only root can change: every folder on the way is a real
// directory owned by root that nobody else may write (a sticky one, like /tmp, may be passed
// through but not be the last). The result is opened with O_PATH: a folder to open or make names
// in, not one to read or change. Throws std::system_error; a refusal is EPERM with the reason.
Directory openRootOwned(const std::string& path);

// Opens a user's hand-off folder: a real directory owned by `owner` with no access for group or
// others, whose parent passes openRootOwned. Throws as openRootOwned.
Directory openFolder(const std::string& path, uid_t owner);

// Root's side: makes "<parent>/<uid>" such a folder and returns its path. The parent is made
// (kParentMode) when missing and given its mode; at the folder's name, whatever is not a
// directory of that user is taken away (links and files removed, another user's directory moved
// aside) and a fresh folder made. `note` hears every repair. Throws as openRootOwned.
std::string prepareFolder(const std::string& parent, uid_t uid,
                          const std::function<void(const std::string&)>& note = {});

} // namespace vorka::handoff
