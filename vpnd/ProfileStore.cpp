/*
 * Keeps one JSON file per profile, named after the profile's identifier, and rebuilds a map from
 * those files at load. Saving goes from a JSON dump through a temporary file to a rename; loading
 * goes from the directory listing through a checked read and a parse, and keeps a record when its
 * content agrees with its file name. The constructor settles the directory first, since the paths
 * are built on it.
 */
#include "vpnd/ProfileStore.h"

#include "platform/text/JsonReader.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vpnd {

using nlohmann::json;

namespace {
constexpr const char* kSuffix = ".profile";

// The error code is whatever errno holds on entry, so a caller with a reason of its own sets errno
// first.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

ProfileStore::ProfileStore(std::string directory, log::Logger& logger)
    : directory_(std::move(directory)), logger_(logger) {
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + directory_);
    struct stat st {};
    // EEXIST is also reported for a file or a link, so the kind is checked here; lstat does not
    // follow a link, which then fails the directory test.
    if (::lstat(directory_.c_str(), &st) != 0) fail("stat " + directory_);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        fail(directory_ + " is not a directory of ours");
    }
    // Any group or other bit counts: 0755 & 077 is 055, so the mode is tightened, while 0700 gives
    // 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(directory_.c_str(), 0700) != 0) fail("chmod " + directory_);
}

std::string ProfileStore::newIdentifier() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on until all
    // 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("getrandom");
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    // High half first, so 0xa7 becomes "a7"; 16 bytes give the 32 characters validIdentifier()
    // asks for.
    for (auto b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// Neither a slash nor a dot passes, so an accepted identifier cannot lead pathOf() out of the
// directory. Uppercase digits are refused too.
bool ProfileStore::validIdentifier(const std::string& identifier) {
    if (identifier.size() != 32) return false;
    for (char c : identifier)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string ProfileStore::pathOf(const std::string& identifier) const {
    return directory_ + "/" + identifier + kSuffix;
}

StoredProfile ProfileStore::parse(std::string_view text) {
    const json j = text::readJsonOrThrow(text);
    StoredProfile stored;
    const auto owner = text::wholeNumber<uid_t>(j.at("owner"));
    const auto created = text::wholeNumber<long long>(j.at("created"));
    if (!owner || !created) throw std::invalid_argument("owner or creation time is no whole number");
    stored.owner = *owner;
    stored.created = *created;
    stored.profile = j.at("profile").get<netext::TunnelProfile>();
    return stored;
}

std::map<std::string, StoredProfile> ProfileStore::loadAll() {
    std::map<std::string, StoredProfile> result;
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir) fail("opendir " + directory_);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        const std::string suffix = kSuffix;
        // A bare ".profile" has no identifier, and a leftover ending in ".profile.tmp" fails the
        // suffix comparison.
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string identifier = name.substr(0, name.size() - suffix.size());
        if (!validIdentifier(identifier)) continue;
        const auto text = readFile(pathOf(identifier));
        if (!text) continue;
        try {
            StoredProfile stored = parse(*text);
            // write() picks the file from the identifier inside the profile, so a mismatched
            // record would later be saved under another name than the one it was loaded from.
            if (stored.profile.identifier != identifier)
                throw std::runtime_error("identifier does not match its file");
            result[identifier] = std::move(stored);
        } catch (const std::exception& e) {
            storeLog_.error("skipped unreadable profile " + name + ": " + e.what());
        }
    }
    ::closedir(dir);
    return result;
}

void ProfileStore::write(const StoredProfile& stored) {
    writeFile(pathOf(stored.profile.identifier),
              json{{"owner", stored.owner}, {"created", stored.created}, {"profile", stored.profile}}.dump() +
                  "\n");
}

void ProfileStore::writeFile(const std::string& path, const std::string& text) {
    // Beside the target, so the rename stays within one directory. A leftover is unlinked first
    // because O_EXCL refuses an existing name.
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("open " + temp);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close and unlink may overwrite errno before fail() reads it.
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            fail("write " + temp);
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
        ::unlink(temp.c_str());
        fail("sync " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail("rename " + temp);
    }
}

std::optional<std::string> ProfileStore::readFile(const std::string& path, std::size_t limit) {
    // Not blocking at the open: a FIFO put in its place must not hold the loop.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Checked on the open descriptor, so the file examined is the one read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        static_cast<std::size_t>(info.st_size) > limit) {
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    ssize_t n;
    // The file may grow after fstat, so the size is watched here too; text overshoots the limit by
    // at most one buffer.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= limit)
        text.append(buffer, static_cast<size_t>(n));
    const int saved = errno;
    ::close(fd);
    if (n < 0 || text.size() > limit) {
        errno = n < 0 ? saved : EFBIG;
        return std::nullopt;
    }
    return text;
}

void ProfileStore::erase(const std::string& identifier) {
    // A file already gone counts as erased.
    if (::unlink(pathOf(identifier).c_str()) != 0 && errno != ENOENT) fail("unlink " + identifier);
}

} // namespace vorka::vpnd
