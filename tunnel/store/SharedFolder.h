#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>

namespace vorka::tunnel {

// A user's hand-off folder, shared by the app (that user) and the provider (root); vorka-vpnd
// makes it. Every operation opens the folder without following a link, checks that it is a
// directory of its user (the profile's user, else this process's) closed to everyone else, in a
// parent only root may change, and works relative to that handle, so that nobody can swap the
// folder or a file for a link in between. Files are replaced by writing a temporary file and
// renaming it, never written in place. A missing folder is not made here.
class SharedFolder {
public:
    SharedFolder(std::string path, std::optional<uid_t> profileOwner);

    const std::string& path() const { return path_; }

    // Throw std::system_error; a refused folder gives EPERM with the reason in the message.
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    void remove(const std::string& name) const;

    // Removes the temporaries of this process's writes in progress: for a process about to end
    // while another of its threads writes. A temporary a killed writer left is swept by the next
    // write of that name once it is a minute old.
    static void discardWritesInProgress() noexcept;

    static constexpr mode_t folderMode = 0700;
    static constexpr mode_t fileMode = 0600;
    // Shared files are a few hundred bytes; anything far larger is not ours.
    static constexpr std::size_t maxFileSize = 64 * 1024;

private:
    class Handle;
    Handle open() const;

    std::string path_;
    std::optional<uid_t> profileOwner_;
};

} // namespace vorka::tunnel
