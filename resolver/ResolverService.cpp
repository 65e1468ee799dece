/*
 * Serves one-line requests on a Unix socket to write, adopt or restore a resolver file, and puts
 * the tunnel's version back when another program replaces it. A single poll loop in run() does all
 * the work: a client is accepted, its line gathered, handled against the file and answered, after
 * which the connection closes. Inotify events on the file's folder enter the same loop, and a file
 * that cannot be put back starts a notice to vpnd, retried with growing pauses. The state has no
 * lock, so it belongs to the thread in run(); stop() only writes to an eventfd.
 */
#include "resolver/ResolverService.h"

#include "platform/ipc/JsonLine.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/net/ResolverWriterClient.h"
#include "platform/netext/VpndProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorka::resolver {

namespace {

// Reads errno, so it must follow the failed call directly, or the saved value must be put back
// first as the constructor does.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// An answer is one line, whatever the error said.
std::string oneLine(const std::string& text) {
    // Keeps printable ASCII from the first 400 bytes and puts `?` for each other byte, so a
    // newline in an error cannot end the answer early.
    std::string out;
    for (char c : text.substr(0, 400))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

} // namespace

// Takes over listenFd and closes it even when it throws below, because the destructor does not run
// for an object whose construction failed.
ResolverService::ResolverService(std::string filePath, std::string savedPath, int listenFd, ServiceLog log,
                                 std::chrono::milliseconds requestTimeout, NoticePauses pauses)
    : filePath_(std::move(filePath)), file_(filePath_, std::move(savedPath)), listenFd_(listenFd),
      log_(std::move(log)), requestTimeout_(requestTimeout), pauses_(pauses) {
    // "/etc/resolv.conf" splits into "/etc" and "resolv.conf", "/x" into "/" and "x", and a bare
    // "x" into "." and "x". The folder is watched rather than the file, since a file renamed into
    // place is a new inode that a watch on the old one would not follow.
    const size_t slash = filePath_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : filePath_.substr(0, slash);
    fileName_ = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
    file_.onNotice(log_.info);
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd_ < 0 || stopFd_ < 0) {
        // close() may change errno, so the cause is kept aside for the message.
        const int error = errno;
        if (inotifyFd_ >= 0) ::close(inotifyFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        ::close(listenFd_);
        errno = error;
        throw systemError("cannot watch " + folder_);
    }
    // Restarted while a tunnel's file is in place: it is held again until vpnd says otherwise.
    try {
        // A failure here is logged and not thrown, so the service still starts and can take
        // requests.
        if (file_.resume()) {
            watch(true);
            log_.info("holding the tunnel's DNS servers in " + filePath_ + " again");
        }
    } catch (const std::exception& e) {
        log_.error(std::string("cannot hold the tunnel's DNS servers again: ") + e.what());
    }
}

ResolverService::~ResolverService() {
    for (const auto& client : clients_)
        ::close(client.fd);
    if (notice_ && notice_->connection.fd >= 0) ::close(notice_->connection.fd);
    ::close(listenFd_);
    ::close(inotifyFd_);
    ::close(stopFd_);
}

// The counter is never read back, so the descriptor stays readable: a stop before run() makes it
// return on its first poll.
void ResolverService::stop() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
}

// Returns on stop() or when alsoStopOn becomes readable. A negative alsoStopOn is ignored by poll.
void ResolverService::run(int alsoStopOn) {
    for (;;) {
        // The set is rebuilt each round in a fixed order that the code below indexes: four fixed
        // descriptors, then the clients from 4 on, then the notice's connection if one is open.
        // With two clients the notice is at 6.
        std::vector<pollfd> fds = {
            {stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}, {alsoStopOn, POLLIN, 0}};
        for (const auto& client : clients_)
            fds.push_back({client.fd, POLLIN, 0});
        const bool noticeOpen = notice_ && notice_->connection.fd >= 0;
        if (noticeOpen) fds.push_back({notice_->connection.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), waitMilliseconds()) < 0) {
            // A signal is no fault; the next round works out the wait anew.
            if (errno == EINTR) continue;
            throw systemError("cannot wait");
        }
        if (fds[0].revents || (alsoStopOn >= 0 && fds[3].revents)) return;
        // What another program wrote is settled before the next request is served.
        if (fds[2].revents) watchReported();
        // Clients in the order polled; those added since wait for the next round.
        const size_t polledClients = clients_.size();
        std::vector<bool> clientReady(polledClients);
        for (size_t i = 0; i < polledClients; ++i)
            clientReady[i] = fds[4 + i].revents != 0;
        const bool noticeReady = noticeOpen && fds[4 + polledClients].revents != 0;
        const auto now = std::chrono::steady_clock::now();
        // Goes backwards, so an erase shifts only clients already dealt with and the lower indices
        // still fit clientReady.
        for (size_t i = polledClients; i-- > 0;) {
            // The time is for the whole request: a client sending a byte now and then runs out too.
            const bool open = clientReady[i] ? readFrom(clients_[i]) : true;
            // The deadline is checked after reading, so a request that completes in this round is
            // answered even if its time has just run out.
            if (open && now < clients_[i].deadline) continue;
            ::close(clients_[i].fd);
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Only a connection that was polled is read: one opened by watchReported() in this round
        // waits for the next.
        if (noticeOpen && notice_ && notice_->connection.fd >= 0) {
            if (noticeReady) {
                char buffer[1024];
                const ssize_t n = ::recv(notice_->connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) notice_->connection.line.append(buffer, static_cast<size_t>(n));
                const size_t end = notice_->connection.line.find('\n');
                if (end != std::string::npos) {
                    const auto answer = ipc::readReply(notice_->connection.line.substr(0, end));
                    // A reply that says no counts as a failed try, just like an unreadable one.
                    // The call may reset or replace notice_, which is why it is tested again
                    // below.
                    noticeAnswered(answer && answer->ok,
                                   answer ? "it answered: " + answer->message : "it answered no reply");
                } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) ||
                           notice_->connection.line.size() > 4096) {
                    noticeAnswered(false, "it closed the connection without an answer");
                }
            }
            if (notice_ && notice_->connection.fd >= 0 && now >= notice_->connection.deadline)
                noticeAnswered(false, "no answer in time");
        }
        // Between tries the notice has no descriptor and waits for nextTry.
        if (notice_ && notice_->connection.fd < 0 && now >= notice_->nextTry) sendNotice(now);
        if (fds[1].revents) accept();
    }
}

// The time until the nearest deadline of a client, or of the notice's answer or next try. With
// none of them it is -1, and poll waits without limit.
int ResolverService::waitMilliseconds() const {
    std::optional<std::chrono::steady_clock::time_point> first;
    for (const auto& client : clients_)
        if (!first || client.deadline < *first) first = client.deadline;
    if (notice_) {
        const auto next = notice_->connection.fd >= 0 ? notice_->connection.deadline : notice_->nextTry;
        if (!first || next < *first) first = next;
    }
    if (!first) return -1;
    // Rounded up: with 0.4 ms left, 0 would make the loop spin until the deadline, while 1 sleeps
    // past it.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*first - std::chrono::steady_clock::now()).count();
    // A deadline already past gives 0. Cutting a long wait to the request timeout only wakes the
    // loop early, and it then waits again.
    return static_cast<int>(std::clamp<long long>(left, 0, requestTimeout_.count()));
}

void ResolverService::accept() {
    auto socket = ipc::acceptFrom(listenFd_);
    // The socket is the writer's user's alone; a peer of another user is not served all the same.
    const auto peer = socket ? socket.peer() : std::nullopt;
    if (!peer || peer->uid != ::geteuid()) return;
    // From here the entry in clients_ owns the descriptor, and whoever erases an entry must close
    // it first.
    const int fd = socket.release();
    // Clients are served side by side; past the limit the one waiting longest goes.
    if (clients_.size() >= kMaxClients) {
        ::close(clients_.front().fd);
        // Clients are added at the back with the same timeout, so the front one is the oldest.
        clients_.erase(clients_.begin());
    }
    clients_.push_back({fd, {}, std::chrono::steady_clock::now() + requestTimeout_});
}

// Returns whether the connection stays open; on false run() closes it. A line may arrive in
// pieces, which gather in client.line until a newline or the limit.
bool ResolverService::readFrom(Client& client) {
    char buffer[1024];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Nothing to read after all is no reason to drop the client.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    client.line.append(buffer, static_cast<size_t>(n));
    std::string answer;
    // The newline must come within the limit, so a long line is refused even when its end arrived
    // in the same read.
    if (const size_t end = client.line.find('\n');
        end != std::string::npos && end < net::kResolverRequestLimit)
        answer = handle(client.line.substr(0, end));
    else if (client.line.size() >= net::kResolverRequestLimit)
        answer = ipc::line(ipc::failure(nullptr, net::kResolverRefused, "request too long"));
    else
        return true;
    // An empty socket buffer takes a line this short at once.
    [[maybe_unused]] auto sent = ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // One request for each connection: whatever followed the newline is dropped.
    return false;
}

// Turns one request line into one answer line. A bad request is answered as refused and not
// logged; a failure to do what was asked is logged and answered as failed.
std::string ResolverService::handle(const std::string& line) {
    // Taken before the request is checked, so a refusal can carry the id too.
    const auto id = line.size() < net::kResolverRequestLimit ? ipc::readRequest(line).id : ipc::Json();
    // Lives outside the try so that the handler below can word its log line.
    bool reverting = false;
    try {
        const auto request = net::parseResolverRequest(line);
        reverting = request.kind == net::ResolverRequest::Kind::revert;
        switch (request.kind) {
        case net::ResolverRequest::Kind::apply:
            // Watching first: a file written between the two is then seen.
            watch(true);
            file_.apply(request.interfaceName, request.dns);
            log_.info("wrote the DNS servers of " + request.interfaceName + " to " + filePath_);
            break;
        case net::ResolverRequest::Kind::adopt:
            file_.adopt(request.interfaceName);
            break;
        case net::ResolverRequest::Kind::revert:
            // The watch ends first, so restoring the file is not taken for a replacement by
            // another program.
            watch(false);
            file_.revert();
            break;
        }
        return ipc::line(ipc::reply(id));
    } catch (const std::invalid_argument& e) {
        return ipc::line(
            ipc::failure(id, net::kResolverRefused, oneLine(std::string("refused: ") + e.what())));
    } catch (const std::exception& e) {
        log_.error((reverting ? "cannot restore " : "cannot write ") + filePath_ + ": " + e.what());
        return ipc::line(ipc::failure(id, net::kResolverFailed, oneLine(e.what())));
    }
}

// Asking for the state it is already in does nothing, so a second apply keeps the watch it has.
void ResolverService::watch(bool on) {
    if (on && watchDescriptor_ < 0) {
        // A file written in place shows as a close, one renamed in as a move, a new link as a
        // create; delete and move away tell that the file is gone.
        watchDescriptor_ = ::inotify_add_watch(inotifyFd_, folder_.c_str(),
                                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                                   IN_MOVED_FROM | IN_ONLYDIR);
        if (watchDescriptor_ < 0) throw systemError("cannot watch " + folder_);
    } else if (!on && watchDescriptor_ >= 0) {
        ::inotify_rm_watch(inotifyFd_, watchDescriptor_);
        // Also makes watchReported() drop events of the old watch still in the queue.
        watchDescriptor_ = -1;
    }
}

// Empties the queue before acting, so a burst of events leads to one check of the file. The
// descriptor does not block, and the read that finds nothing ends the loop.
void ResolverService::watchReported() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool touched = false;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: "resolv.conf" is padded with NULs to 16 bytes, which with
            // the 16-byte header makes a step of 32. The step comes before the tests so that a
            // skipped event is passed over too.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events without a name concern the folder itself.
            if (event->wd != watchDescriptor_ || event->len == 0 || fileName_ != event->name) continue;
            // A file being written in place is looked at once it is closed; a new link at once.
            if (event->mask & IN_CREATE) {
                // lstat looks at the link and not at its target. A plain file is left to its close
                // event, as it may still be empty now.
                struct stat info {};
                if (::lstat(filePath_.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
            }
            touched = true;
        }
    }
    if (!touched || watchDescriptor_ < 0) return;
    try {
        if (file_.reassert())
            log_.info(filePath_ +
                      " was replaced during the tunnel: wrote the tunnel's DNS servers again; the new "
                      "file comes back at disconnect");
    } catch (const std::exception& e) {
        // No client is waiting for this result, so vpnd is told over its own socket.
        log_.error(std::string("cannot put the tunnel's DNS servers back: ") + e.what());
        tellVpnd(std::string("the resolver file was replaced and the tunnel's could not be put back: ") +
                 e.what());
    }
}

// Does nothing when no socket of vpnd is set.
void ResolverService::tellVpnd(const std::string& reason) {
    if (vpndSocket_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const std::string line =
        ipc::line(ipc::request(1, netext::op::resolverLost, {{"reason", oneLine(reason)}}));
    // One notice at a time; vpnd may have acted on the one on its way before this loss.
    if (notice_) {
        // Only the newest loss is kept: a third one replaces the second while the first is still
        // on its way.
        notice_->next = line;
        return;
    }
    // Starts with no tries and no connection, and with a time after which it is given up.
    notice_ = Notice{line, now + pauses_.bound, pauses_.first, 0, {-1, {}, {}}, now, std::nullopt};
    sendNotice(now);
}

// Makes one try; notice_ must be set and have no open connection. A failure goes to
// noticeAnswered(), which may reset notice_, so each such path returns without touching `notice`
// again.
void ResolverService::sendNotice(std::chrono::steady_clock::time_point now) {
    auto& notice = *notice_;
    ++notice.tries;
    ipc::UnixSocket socket;
    try {
        // Never waited for here: vpnd may be waiting on this writer's answer at the same time.
        socket = ipc::UnixSocket::connectTo(vpndSocket_, ipc::UnixSocket::Blocking::no);
    } catch (const std::system_error& e) {
        return noticeAnswered(false, e.what());
    }
    // The socket does not block, so a line that does not fit at once counts as a failed try.
    if (::send(socket.fd(), notice.line.data(), notice.line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(notice.line.size()))
        return noticeAnswered(false,
                              std::string("cannot send on ") + vpndSocket_ + ": " + std::strerror(errno));
    // Kept open until vpnd answers (it reads the request off its own loop) or a short while passes.
    notice.connection = {socket.release(), {}, now + requestTimeout_};
}

// Ends one try: success clears the notice and sends the one queued behind it, failure sets the
// next try or gives up.
void ResolverService::noticeAnswered(bool ok, const std::string& why) {
    auto& notice = *notice_;
    if (notice.connection.fd >= 0) ::close(notice.connection.fd);
    notice.connection = {-1, {}, {}};
    const auto now = std::chrono::steady_clock::now();
    if (ok) {
        if (notice.tries > 1) log_.info("vorka-vpnd was told at try " + std::to_string(notice.tries));
        // Moved out first, because the reset destroys the notice that holds it.
        const auto next = std::move(notice.next);
        notice_.reset();
        if (next) {
            // The queued notice gets its own full time and the short first pause. If this send
            // fails, the nested call only schedules a retry or gives up, so the two methods do not
            // call each other on and on.
            notice_ = Notice{*next, now + pauses_.bound, pauses_.first, 0, {-1, {}, {}}, now, std::nullopt};
            sendNotice(now);
        }
        return;
    }
    // Logged for the first failure only, so the retries do not fill the log.
    if (notice.tries == 1) log_.error("cannot tell vorka-vpnd yet (" + oneLine(why) + "); trying again");
    // Gives up now if the next try would fall after the end, rather than waiting for a try that
    // may not happen.
    if (now + notice.pause > notice.giveUp) {
        log_.error("cannot tell vorka-vpnd: gave up after " + std::to_string(notice.tries) +
                   " tries; last: " + oneLine(why));
        notice_.reset();
        return;
    }
    notice.nextTry = now + notice.pause;
    // With a first pause of 1 s and a longest of 5 s the waits are 1, 2, 4, 5 and 5 s.
    notice.pause = std::min(notice.pause * 2, pauses_.longest);
}

// Mode 0600 lets only the owning user connect. The caller gets a bare descriptor it must close or
// hand to ResolverService, which takes it over.
int listenOn(const std::string& path) {
    return ipc::UnixSocket::listenOn(path, {.mode = 0600,
                                            .group = std::nullopt,
                                            .backlog = 16,
                                            .blocking = ipc::UnixSocket::Blocking::yes})
        .release();
}

} // namespace vorka::resolver
