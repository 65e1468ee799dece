/*
 * Keeps an applier's account of its changes on disk, so that a later run can find and undo them.
 * save() replaces the file and remove() deletes it, each followed by a sync of the folder;
 * leftIn() scans a folder for such files and passes each to read(), which parses it. The file name
 * is the only link between the two sides, so create() and isRecordName() must agree on its form.
 */
#include "vpnd/NetworkRecordFile.h"

#include "platform/text/JsonReader.h"
#include "vpnd/ProfileStore.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka::vpnd {

namespace {

constexpr const char* kPrefix = "applied-";
constexpr const char* kSuffix = ".json";
constexpr std::size_t kMaxRecord = 1024 * 1024;

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be
    // opened as a folder name.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The rename or unlink itself must survive a crash too.
void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool isRecordName(const std::string& name) {
    const std::string prefix = kPrefix, suffix = kSuffix;
    // The length must be 8 + 32 + 5 = 45. It is tested first because the suffix position, size
    // minus 5, would wrap around for a shorter name.
    if (name.size() != prefix.size() + 32 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return ProfileStore::validIdentifier(name.substr(prefix.size(), 32));
}

} // namespace

NetworkRecordFile::NetworkRecordFile(std::string path) : path_(std::move(path)) {}

std::unique_ptr<NetworkRecordFile> NetworkRecordFile::create(const std::string& directory) {
    return std::make_unique<NetworkRecordFile>(directory + "/" + kPrefix + ProfileStore::newIdentifier() +
                                               kSuffix);
}

void NetworkRecordFile::save(const net::AppliedNetwork& applied) {
    try {
        ProfileStore::writeFile(path_, toJson(applied).dump() + "\n");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot keep the record of applied settings: ") + e.what());
    }
    syncDirectory(directoryOf(path_));
}

void NetworkRecordFile::remove() {
    // Only a successful unlink changes the folder, so a record that was never saved costs no sync.
    if (::unlink(path_.c_str()) == 0) syncDirectory(directoryOf(path_));
}

std::optional<net::AppliedNetwork> NetworkRecordFile::read(const std::string& path, log::Logger& logger) {
    const log::CategoryLogger networkLog(logger, "vpnd.network");
    const auto text = ProfileStore::readFile(path, kMaxRecord);
    if (!text) {
        // A missing file is an ordinary answer and is not logged. This rests on errno as readFile
        // left it, so no other call may come in between.
        if (errno != ENOENT) networkLog.error("ignored " + path + ": not a record of ours");
        return std::nullopt;
    }
    try {
        return net::appliedNetworkFromJson(text::readJsonOrThrow(*text));
    } catch (const std::exception& e) {
        // Unlike a file readFile would not return, one with unusable content is deleted, so it is
        // not reported again at the next start.
        networkLog.error("removed unreadable record " + path + ": " + e.what());
        ::unlink(path.c_str());
        return std::nullopt;
    }
}

std::vector<NetworkRecordFile::Left> NetworkRecordFile::leftIn(const std::string& directory,
                                                               log::Logger& logger) {
    std::vector<Left> out;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A write cut short leaves its temporary file beside the record it was replacing.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
            isRecordName(name.substr(0, name.size() - 4))) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
            // For "applied-<32 hex>.json.tmp" the name without its last 4 characters passes the
            // record test. It is dropped unread, since the record beside it is the one that
            // counts.
            continue;
        }
        if (!isRecordName(name)) continue;
        const std::string path = directory + "/" + name;
        if (auto applied = read(path, logger)) out.push_back({path, std::move(*applied)});
    }
    ::closedir(dir);
    return out;
}

} // namespace vorka::vpnd
