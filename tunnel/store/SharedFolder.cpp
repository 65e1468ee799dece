/*
 * Reads, replaces and removes small files in a shared folder, with each operation opening the
 * folder anew and working relative to that descriptor. A write goes to a randomly named temporary,
 * which is flushed and then renamed over the target. While it runs, the temporary is registered in
 * a process-wide table, so that discardWritesInProgress can unlink it from another thread.
 * Failures leave as std::system_error built from errno, which is why errno is set or preserved by
 * hand before some of the throws.
 */
#include "tunnel/store/SharedFolder.h"

#include "platform/handoff/HandoffFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vorka::tunnel {

namespace {

// Takes the error code from errno, so no call that may change errno should come between the
// failure and this.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so the descriptor is closed once, by the new owner.
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// isTemporaryOf recognises leftovers by this alphabet and the suffix length. A change here must
// keep the 36 in temporaryName in step, and temporaries of the old form would no longer be swept.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kSuffixLength = 10;

// For "status.data" the result is ".status.data." and ten random characters, 23 in all. The
// generator is per thread, so it needs no lock.
std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(kSuffixLength, '0');
    for (char& c : suffix)
        c = kDigits[random() % 36];
    return "." + name + "." + suffix;
}

// One of our own temporaries for `name`, as temporaryName makes them.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    return entry.size() == prefix.size() + kSuffixLength && entry.compare(0, prefix.size(), prefix) == 0 &&
           entry.find_first_not_of(kDigits, prefix.size()) == std::string::npos;
}

// A writer that was killed between creating its temporary and renaming it leaves the temporary
// behind. One older than this is nobody's write in progress any more.
constexpr time_t kStaleAfterSeconds = 60;

void sweepStaleTemporaries(int folder, const std::string& name) {
    // Opening "." gives a separate directory stream position, and closedir can close this
    // descriptor without touching the caller's.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Sweeping is best effort: a failure here must not stop the write that follows.
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (!isTemporaryOf(entry, name)) continue;
        struct stat st {};
        // Never followed: a link under our name goes itself, whatever it points at.
        if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // With the clock at 1000, a file changed at 940 is 60 seconds old and goes; one changed at
        // 941 stays. A time in the future gives a negative age and stays too.
        if (S_ISDIR(st.st_mode) || now.tv_sec - st.st_mtim.tv_sec < kStaleAfterSeconds) continue;
        ::unlinkat(folder, entry.c_str(), 0);
    }
    ::closedir(dir);
}

// Temporaries being written by this process, so that an exit in the middle of a write can take
// them out (see discardWritesInProgress).
class InProgress {
public:
    static InProgress& shared() {
        static auto* instance = new InProgress; // never destroyed: used while the process exits
        return *instance;
    }
    long long add(int folder, const std::string& temporary) {
        // The entry has its own duplicate of the folder descriptor, valid until remove closes it.
        // If duplicating fails, -1 is stored and discardAll passes over the entry.
        const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        std::lock_guard lock(mutex_);
        writes_[++next_] = {fd, temporary};
        return next_;
    }
    void remove(long long id) {
        std::lock_guard lock(mutex_);
        auto it = writes_.find(id);
        if (it == writes_.end()) return;
        if (it->second.first >= 0) ::close(it->second.first);
        writes_.erase(it);
    }
    void discardAll() {
        // Holding the lock keeps remove from closing a descriptor while it is used here. Entries
        // stay in the table, since the writes that own them still call remove; a write whose
        // temporary is gone then fails at its rename.
        std::lock_guard lock(mutex_);
        for (const auto& [id, write] : writes_)
            if (write.first >= 0) ::unlinkat(write.first, write.second.c_str(), 0);
    }

private:
    std::mutex mutex_;
    long long next_ = 0;
    std::map<long long, std::pair<int, std::string>> writes_;
};

} // namespace

class SharedFolder::Handle {
public:
    Handle(handoff::Directory fd, uid_t uid, gid_t gid) : fd_(std::move(fd)), uid_(uid), gid_(gid) {}
    int fd() const { return fd_.fd(); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    handoff::Directory fd_;
    uid_t uid_;
    gid_t gid_;
};

SharedFolder::SharedFolder(std::string path, std::optional<uid_t> profileOwner)
    : path_(std::move(path)), profileOwner_(profileOwner) {}

SharedFolder::Handle SharedFolder::open() const {
    handoff::Directory folder = handoff::openFolder(path_, profileOwner_.value_or(::geteuid()));
    // The owner is read from the opened descriptor, not the path, so it describes the very folder
    // that the files go into.
    struct stat st {};
    if (::fstat(folder.fd(), &st) != 0) fail("cannot inspect " + path_);
    return Handle(std::move(folder), st.st_uid, st.st_gid);
}

void SharedFolder::write(const std::string& name, const std::string& bytes) const {
    const Handle folder = open();
    sweepStaleTemporaries(folder.fd(), name);
    std::string temporary;
    int fd = -1;
    // O_EXCL makes an existing name fail with EEXIST, and only that is worth another random name;
    // other errors end the loop at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      fileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fail("cannot create a file in " + path_);
    Descriptor file(fd);
    // Declared after the folder and the file, so it is destroyed before them, and it unregisters
    // the write on success and on a throw alike.
    struct Tracked {
        long long id;
        ~Tracked() { InProgress::shared().remove(id); }
    } tracked{InProgress::shared().add(folder.fd(), temporary)};
    auto discard = [&](const std::string& what) {
        // unlinkat may overwrite errno, so the original error is kept for the exception.
        const int error = errno;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        errno = error;
        fail(what);
    };
    // The mode given to openat is reduced by the umask; this sets it exactly.
    if (::fchmod(fd, fileMode) != 0) discard("cannot set the mode of " + name);
    // Root writes into a user's folder: the file belongs to the folder's owner, so the app can
    // read and delete it.
    if (::geteuid() == 0 && folder.uid() != 0 && ::fchown(fd, folder.uid(), folder.gid()) != 0)
        discard("cannot hand over " + name);
    std::size_t done = 0;
    // A write may take only part of the data: if 200 of 300 bytes go out, the next round starts at
    // offset 200 with 100 left.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) discard("cannot write " + name);
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the name does not stand for content that
    // never reached the disk.
    if (::fsync(fd) != 0) discard("cannot write " + name);
    // A rename within one folder is atomic: a reader opens either the old file or the complete new
    // one.
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0)
        discard("cannot replace " + name);
}

void SharedFolder::discardWritesInProgress() noexcept {
    InProgress::shared().discardAll();
}

std::string SharedFolder::read(const std::string& name) const {
    const Handle folder = open();
    // O_NONBLOCK keeps the open from hanging on a FIFO placed under this name; the type check
    // below then refuses it.
    Descriptor file(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) fail("cannot open " + name);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) fail("cannot inspect " + name);
    if (!S_ISREG(st.st_mode)) {
        // No system call failed here, so errno is set for fail. KeychainStorage logs EPERM even
        // outside debug mode.
        errno = EPERM;
        fail(name + " is not a regular file");
    }
    // Exactly 65536 bytes are still accepted; 65537 are refused.
    if (static_cast<std::size_t>(st.st_size) > maxFileSize) {
        errno = EFBIG;
        fail(name + " is too large");
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read " + name);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat; the string exceeds the limit by at
        // most one buffer before this stops it.
        if (bytes.size() > maxFileSize) {
            errno = EFBIG;
            fail(name + " is too large");
        }
    }
    return bytes;
}

void SharedFolder::remove(const std::string& name) const {
    const Handle folder = open();
    // A link under this name is removed itself, not its target. A missing file throws as well, so
    // callers that do not mind must catch it.
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) fail("cannot remove " + name);
}

} // namespace vorka::tunnel
