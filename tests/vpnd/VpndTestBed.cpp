/*
 * Runs a real vpnd process in a temporary folder and lets a test play both of its counterparts:
 * the provider processes it starts and the clients that ask it things. The bed opens a control
 * socket, passes its path to the daemon through the environment, and hands each connection made
 * there to the test as a FakeProvider. RawClient talks to the daemon's own socket, under another
 * user if wanted. Both sides exchange one JSON value per line and share one line reader. Flooder
 * drives several such clients from a background thread, fed with text built by the flood
 * functions.
 */
#include "VpndTestBed.h"

#include "platform/netext/TunnelProfile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorka::test {

using nlohmann::json;

namespace {
// The zeroed struct and the copy limit of one byte less than sun_path keep the path terminated. A
// longer path is cut, so the bed's folder must stay short enough for its socket names to fit.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// The buffer belongs to one fd and must be passed again on the next call, because a recv may bring
// several lines or half of one. Timeout, closed connection and socket error all give nullopt; a
// line that is not JSON makes parse throw, but it has already left the buffer, so the next call
// goes on behind it.
std::optional<json> readLine(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looking in the buffer before looking at the clock means that a line already received is
        // returned even with a timeout of zero.
        if (auto newline = buffer.find('\n'); newline != std::string::npos) {
            const std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return json::parse(line);
        }
        // The time left is worked out anew each round, so a peer that sends a line in small pieces
        // cannot stretch the wait beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}
} // namespace

// The object owns the connection, so dropping it hangs up on the provider process.
FakeProvider::~FakeProvider() {
    ::close(fd_);
}

std::optional<json> FakeProvider::receive(std::chrono::milliseconds timeout) {
    return readLine(fd_, buffer_, timeout);
}

// Messages with another op are read and thrown away, so a test that cares about them must expect
// them in the order they arrive. The timeout applies to each message anew, not to the whole
// search.
json FakeProvider::expect(const std::string& op, std::chrono::milliseconds timeout) {
    for (;;) {
        auto message = receive(timeout);
        if (!message) throw std::runtime_error("the provider was not sent " + op);
        if (message->value("op", "") == op) return *message;
    }
}

// MSG_NOSIGNAL keeps a provider that has already gone from killing the test process with SIGPIPE.
void FakeProvider::send(const json& message) {
    const std::string line = message.dump() + "\n";
    (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
}

bool FakeProvider::waitGone(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 only asks whether the process exists. An ended child keeps its pid until its
        // parent has waited for it, so true means that it has ended and also been reaped. EPERM
        // does not count as gone.
        if (::kill(pid_, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

VpndTestBed::VpndTestBed(std::map<std::string, std::string> options, std::string logPath,
                         std::string networkNamespace)
    : logPath_(std::move(logPath)), networkNamespace_(std::move(networkNamespace)) {
    // Other users' clients must reach the socket for the peer checks to be what refuses them.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    options_ = {{"--socket", dir_ + "/vpnd.sock"},
                {"--state-dir", stateDir()},
                {"--provider", FAKE_PROVIDER_PATH},
                {"--group", "nogroup"},
                {"--socket-mode", "666"},
                {"--stop-grace-ms", "300"},
                {"--message-timeout-ms", "300"},
                {"--on-demand-first-ms", "100"},
                {"--on-demand-max-ms", "400"},
                {"--settings-record", recordPath()},
                {"--message-limit", "65536"},
                // The tests' own system configuration: no file of the machine's, folders in here.
                {"--config", dir_ + "/vpnd.conf"},
                {"--handoff-dir", handoffDir()},
                {"--api-base-url", "https://127.0.0.1:9"}};
    // The caller's options replace defaults of the same name and add the rest, so a test names
    // only what it wants different.
    for (auto& [k, v] : options)
        options_[k] = v;
    // The control socket must listen before the daemon starts, since start() puts its path in the
    // daemon's environment.
    control_ = std::make_unique<FakeProviderControl>(dir_ + "/control.sock");
    start();
}

// The daemon is stopped and reaped while the control socket still exists, so it does not lose that
// socket during its own shutdown.
VpndTestBed::~VpndTestBed() {
    stop();
    control_.reset();
}

void VpndTestBed::start() {
    std::vector<std::string> args;
    // The command is built from the outside in: each wrapper takes the rest of the list as the
    // command to run. nsenter, unshare and the shell replace themselves with that command, so the
    // pid from spawn stays the same through them.
    if (!networkNamespace_.empty())
        args = {"/usr/bin/nsenter", "--net=/run/netns/" + networkNamespace_, "--"};
    // sh -c takes the first word after the script as $0, here the journal folder to bind, and the
    // words appended later as "$@", the command to exec. The mounts live in a mount namespace of
    // their own, and slave propagation keeps them from reaching the machine. With -e a failed
    // mount ends the shell before the daemon starts.
    if (!journal_.empty())
        args.insert(args.end(),
                    {"/usr/bin/unshare", "--mount", "--propagation", "slave", "--", "/bin/sh", "-ec",
                     "mkdir -p /run/systemd; mount -t tmpfs -o mode=755 tmpfs /run/systemd; "
                     "mkdir /run/systemd/journal; mount --bind \"$0\" /run/systemd/journal; "
                     "exec \"$@\"",
                     journal_});
    // With VORKA_TEST_VPND_UNIT, vpnd (and all it starts) runs with that unit's capabilities.
    if (const char* unit = std::getenv("VORKA_TEST_VPND_UNIT"); unit && *unit)
        args.insert(args.end(), {CONFINED_PATH, unit});
    args.push_back(VPND_PATH);
    for (auto& [k, v] : options_) {
        args.push_back(k);
        args.push_back(v);
    }
    // The daemon ends with the thread that started it, also when a test aborts.
    process::ChildSpec daemon;
    daemon.argv = std::move(args);
    std::vector<std::string> environment;
    // An inherited entry is left out, because with two of the same name the daemon could find the
    // wrong one first.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("VORKA_FAKE_PROVIDER_CONTROL=")) environment.emplace_back(*e);
    environment.push_back("VORKA_FAKE_PROVIDER_CONTROL=" + control_->path());
    daemon.environment = std::move(environment);
    int log = -1;
    if (!logPath_.empty()) {
        // O_APPEND keeps the output of earlier runs when the bed starts the daemon again with the
        // same log.
        log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0) throw std::runtime_error("cannot open " + logPath_);
        daemon.descriptors = {{1, log}, {2, log}};
    }
    process::Child child;
    try {
        child = process::spawn(daemon);
    } catch (...) {
        // The child has its own copies as descriptors 1 and 2, so this one is closed whether spawn
        // succeeds or throws.
        if (log >= 0) ::close(log);
        throw;
    }
    if (log >= 0) ::close(log);
    ::close(child.pidFd);
    pid_ = child.pid;
    // A busy machine may take a while to start it: wait for the socket, not for a fixed time.
    for (int i = 0; i < 3000; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto addr = addressOf(socketPath());
        const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return;
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("vorka-vpnd did not come up");
}

// Waits without a limit for the daemon to end after SIGTERM. Resetting pid_ makes a second call,
// such as the destructor's after a test's own stop, do nothing.
void VpndTestBed::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Reads the record afresh at each call; a record that does not exist yet gives an empty list.
std::vector<std::string> VpndTestBed::recordedSettings() const {
    std::vector<std::string> lines;
    std::ifstream in(recordPath());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

FakeProviderControl::FakeProviderControl(std::string path)
    : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto addr = addressOf(path_);
    // A destructor does not run for a constructor that throws, so the socket is closed here. The
    // backlog lets providers connect before the test calls next().
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        throw std::runtime_error("control socket");
    }
}

FakeProviderControl::~FakeProviderControl() {
    ::close(fd_);
}

std::unique_ptr<FakeProvider> VpndTestBed::nextProvider(std::chrono::milliseconds timeout) {
    return control_->next(timeout);
}

// Gives nullptr when nobody connects or no first line comes. The timeout is used once for each of
// these waits, so the call can take up to twice as long.
std::unique_ptr<FakeProvider> FakeProviderControl::next(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return nullptr;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    // The pid is not known until the first line is read, hence -1 for now. The provider already
    // owns the fd, so the early return below closes it. Lines that came along with the first one
    // stay in its buffer for receive().
    auto provider = std::make_unique<FakeProvider>(fd, -1);
    auto hello = provider->receive(timeout);
    if (!hello) return nullptr;
    provider->pid_ = hello->at("pid").get<pid_t>();
    return provider;
}

std::string VpndTestBed::probePath() {
    return PROBE_PATH;
}

std::string VpndTestBed::floodPath() {
    return FLOOD_PATH;
}

// The name is used twice, as the description and as subID in the provider configuration, so a test
// can recognise the profile in either place.
nlohmann::json memberTunnelProfile(const std::string& name, bool onDemand) {
    netext::TunnelProfile profile;
    profile.localizedDescription = name;
    profile.enabled = true;
    if (onDemand) {
        profile.onDemandEnabled = true;
        profile.onDemandRules = {{netext::OnDemandRule::Action::connect, 0}};
    }
    netext::TunnelProviderProtocol protocol;
    protocol.serverAddress = "192.0.2.2";
    protocol.providerBundleIdentifier = "app.vorka.client.systemextension";
    protocol.providerConfiguration = {{"subID", name}};
    profile.protocol = protocol;
    return profile;
}

nlohmann::json personalConfiguration(const std::string& server, const std::string& username) {
    return {{"localizedDescription", "line-1"},
            {"enabled", true},
            {"onDemandEnabled", false},
            {"onDemandRules", nlohmann::json::array()},
            {"protocol",
             {{"serverAddress", server},
              {"remoteIdentifier", server},
              {"disconnectOnSleep", false},
              {"deadPeerDetectionRate", "high"},
              {"authenticationMethod", "none"},
              {"useExtendedAuthentication", true},
              {"username", username}}}};
}

// Runs the probe as another user and group without extra groups, which needs the right to change
// ids. The probe's whole standard output must be one JSON value, otherwise parse throws.
nlohmann::json VpndTestBed::askAs(const std::string& socketPath, uid_t uid, const std::string& group,
                                  const nlohmann::json& request) {
    std::string line;
    // Inside single quotes the shell takes everything literally except the quote itself. Each one
    // closes the string, adds an escaped quote and opens it again: it's becomes it'\''s.
    for (char c : request.dump())
        line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + group +
                                " --clear-groups " + probePath() + " " + socketPath + " '" + line + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run the probe");
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return nlohmann::json::parse(out);
}

RawClient::RawClient(const std::string& socketPath) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto addr = addressOf(socketPath);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect " + socketPath);
}

namespace {
// The peer's credentials are the connecting process's: a child connects the socket both share.
int connectedAs(const std::string& socketPath, uid_t uid, gid_t gid) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto addr = addressOf(socketPath);
    // Changing ids here would change them for the whole test process, so a child does it. Parent
    // and child share the same open socket, so once the child has connected it, the parent's fd is
    // connected too.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: after setuid to an ordinary user the process may no longer change its
        // groups. _exit then leaves without running the test process's exit handlers or flushing
        // its copied output buffers.
        const bool connected = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
                               ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::_exit(connected ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        ::close(fd);
        // The code is ECONNREFUSED whichever step failed, be it the fork, an id change or the
        // connect, because the child reports only success or failure.
        throw std::system_error(ECONNREFUSED, std::generic_category(),
                                "connect " + socketPath + " as uid " + std::to_string(uid));
    }
    return fd;
}
} // namespace

// The ids are captured by value, so the function may outlive this call. The caller owns the
// descriptor it returns.
std::function<int(const std::string& path)> connectAs(uid_t uid, gid_t gid) {
    return [uid, gid](const std::string& path) { return connectedAs(path, uid, gid); };
}

RawClient::RawClient(const std::string& socketPath, uid_t uid, gid_t gid) {
    try {
        fd_ = connectedAs(socketPath, uid, gid);
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
}

RawClient::~RawClient() {
    ::close(fd_);
}

// send may take only part of the data, so the loop goes on from what was accepted. With
// closedIsFine a server that hangs up midway counts as a normal end, for lines it is expected to
// refuse.
void RawClient::sendLine(const std::string& line, bool closedIsFine) {
    const std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && closedIsFine && (errno == EPIPE || errno == ECONNRESET)) return;
        if (n <= 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

std::optional<json> RawClient::receive(std::chrono::milliseconds timeout) {
    return readLine(fd_, buffer_, timeout);
}

namespace {
// The array has one element more than objects: wideArray(2, "7") gives [{},{},7].
std::string wideArray(int objects, const std::string& last) {
    std::string array = "[";
    for (int i = 0; i < objects; ++i)
        array += "{},";
    return array + last + "]";
}

// Valid JSON numbers, one of them inside an array, that are too large for a double, whose limit is
// about 1.797e308. 1.8e308 lies just above it, and 309 nines are almost 1e309.
const std::vector<std::string>& hugeNumbers() {
    static const std::vector<std::string> numbers = {"1e400",
                                                     "-1e400",
                                                     "1.8e308",
                                                     "214748e647",
                                                     "[1e999]",
                                                     std::string(309, '9'),
                                                     "-" + std::string(400, '1')};
    return numbers;
}
} // namespace

std::string wideFlood(int lines) {
    std::string text = R"({"id":"widest","op":"version","x":)" + wideArray(86999, "{}") + "}\n";
    for (int i = 1; i < lines; ++i) {
        const auto& number = hugeNumbers()[static_cast<std::size_t>(i) % hugeNumbers().size()];
        text += i % 2 ? R"({"id":)" + std::to_string(i) + R"(,"op":"version","x":)" +
                            wideArray(6000, number) + "}\n"
                      : R"({"id":)" + number + R"(,"op":"loadAll","x":)" + wideArray(6000, "{}") + "}\n";
    }
    return text;
}

std::string smallFlood(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += i % 4 ? R"({"id":)" + std::to_string(i) +
                            R"(,"op":"loadAll"})"
                            "\n"
                      : R"({"id":)" + std::to_string(i) + R"(,"op":"version","x":)" +
                            hugeNumbers()[static_cast<std::size_t>(i / 4) % hugeNumbers().size()] + "}\n";
    return text;
}

Flooder::Flooder(const std::string& socketPath, uid_t uid, gid_t gid, std::vector<std::string> streams)
    : streams_(std::move(streams)), answered_(streams_.size()) {
    for (std::size_t c = 0; c < streams_.size(); ++c) {
        clients_.push_back(std::make_unique<RawClient>(socketPath, uid, gid));
        // Far more than vpnd may read in a round: a server that reads a client for as long as it
        // has data stays with this one.
        const int room = 16 * 1024 * 1024;
        (void)::setsockopt(clients_.back()->fd(), SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room);
    }
    // The thread starts last, when the clients are connected and the vectors it indexes have their
    // final size.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

// The join is left to the destructor of thread_, which must run before those of the members that
// run() uses. The loop sees the request after at most one poll of 100 ms and the round that
// follows.
Flooder::~Flooder() {
    thread_.request_stop();
}

// Sums only the first streams clients, so a test can count some of them apart from the rest; a
// larger number than there are clients sums them all.
long Flooder::answered(std::size_t streams) const {
    long sum = 0;
    for (std::size_t c = 0; c < answered_.size() && c < streams; ++c)
        sum += answered_[c];
    return sum;
}

// Each client gets at most one recv and one send per round, neither of them blocking, so a stalled
// connection does not hold up the others.
void Flooder::run(const std::stop_token& stop) {
    std::vector<std::size_t> sent(clients_.size());
    std::vector<bool> open(clients_.size(), true);
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds;
        // poll ignores a negative fd and reports no events for it, so dropped clients keep their
        // index without waking the loop.
        for (std::size_t c = 0; c < clients_.size(); ++c)
            fds.push_back({open[c] ? clients_[c]->fd() : -1, POLLIN | POLLOUT, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t c = 0; c < fds.size(); ++c) {
            if (fds[c].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = ::recv(fds[c].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    dropped_ = true;
                    open[c] = false;
                }
                // One newline is one answer. A failed recv gives -1, which max turns into an empty
                // range.
                answered_[c] += std::count(buffer, buffer + std::max<ssize_t>(n, 0), '\n');
            }
            if (open[c] && (fds[c].revents & POLLOUT)) {
                const std::string& text = streams_[c];
                const ssize_t n = ::send(fds[c].fd, text.data() + sent[c], text.size() - sent[c],
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                // The stream repeats from its start: with 10 bytes of text and 7 sent, 3 more
                // bring the position back to 0. The text must end with a newline, or its last line
                // would run into its first.
                if (n > 0) sent[c] = (sent[c] + static_cast<std::size_t>(n)) % text.size();
            }
        }
    }
}

} // namespace vorka::test
