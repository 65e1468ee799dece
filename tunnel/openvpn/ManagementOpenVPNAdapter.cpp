#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include "platform/loop/LoopPoster.h"
#include "platform/process/ChildProcess.h"

#include "tunnel/openvpn/ManagementProtocol.h"
#include "tunnel/openvpn/ProfileEvaluator.h"
#include "tunnel/openvpn/UpSettings.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorka::tunnel {

namespace {

constexpr size_t kMaxLine = 64 * 1024;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool isSafePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

constexpr const char* kFolderPrefix = "openvpn-";

// "openvpn-" and the six characters mkdtemp puts in.
bool isFolderName(const char* name) {
    const size_t prefix = std::strlen(kFolderPrefix);
    if (std::strncmp(name, kFolderPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// The runtime directory, opened without following links, when it is a private one of ours.
int openPrivateDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Empties and removes one session folder; `fd` is the folder, `parent` its directory. The
// folder holds only our files (profile, sockets), never directories.
void removeFolderAt(int parent, const char* name, int fd) {
    if (DIR* entries = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(entries))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(fd, entry->d_name, 0);
        ::closedir(entries);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

struct ManagementOpenVPNAdapter::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Options o)
        : options(std::move(o)), clock(options.clock ? *options.clock : Clock::system()), loop(clock) {}

    // Lifetime: the worker runs `loop`, and everything it runs uses `this`; the adapter joins the
    // worker before this object goes. Other threads reach it only through post(), which takes
    // nothing once the adapter has stopped, so no late command keeps it alive.
    Options options;
    Clock& clock;
    loop::EventLoop loop;

    // Shared with callers; guarded by `mutex`.
    std::mutex mutex;
    OpenVPNAdapterDelegate* delegate = nullptr;
    std::optional<OpenVPNConfiguration> configuration;
    std::optional<OpenVPNCredentials> credentials;
    std::unique_ptr<loop::LoopPoster> poster; // gone once stopped
    std::atomic<int> pid{0};

    std::jthread worker;
    std::thread::id workerId;

    // Worker thread only.
    bool shuttingDown = false;
    std::string folder; // this adapter's 0700 folder
    int folderFd = -1;  // locked while the folder is in use; a free lock marks a stale folder
    int pidFd = -1;
    int outputFd = -1;
    int managementFd = -1;
    bool managementOpened = false; // by this session's openvpn
    int upListenFd = -1;
    std::string managementBuffer;
    std::string outputBuffer;
    std::string lastOutputLine;
    struct UpConnection {
        std::string buffer;
        bool answered = false;
    };
    std::map<int, UpConnection> upConnections;
    // Where the session stands.
    enum class Phase {
        idle,       // no openvpn
        connecting, // openvpn started, or reconnecting, and not CONNECTED yet
        connected,
        paused,   // held on purpose: its restart is no reconnect
        stopping, // being ended on request: what it says while going changes nothing
    };
    Phase phase = Phase::idle;
    bool live() const { return phase == Phase::connecting || phase == Phase::connected; }
    uint64_t session = 0;       // counts sessions; completions from other threads check it
    bool fatalReported = false; // this session's one error is told: its end adds none
    Redirect profileRedirect;
    Redirect pushedRedirect;
    loop::EventLoop::TimerId reconnectTimer = 0;
    loop::EventLoop::TimerId timeoutTimer = 0;
    loop::EventLoop::TimerId managementRetry = 0;
    std::set<int> watched;
    std::chrono::steady_clock::time_point managementRetryUntil;

    // ---- plumbing -------------------------------------------------------------------------

    // From any thread; runs `command` on the worker. Once stopped, `command` is dropped here,
    // outside the lock, with whatever it holds.
    void post(std::function<void()> command) {
        std::lock_guard lock(mutex);
        if (!poster) return;
        poster->post([this, command = std::move(command)] {
            if (shuttingDown) return; // queued behind the stop
            command();
            syncWatches();
        });
    }

    void cancelTimer(loop::EventLoop::TimerId& timer) {
        if (timer) loop.cancel(timer);
        timer = 0;
    }

    // The loop watches exactly the descriptors of the session as it is now; called after every
    // piece of work the loop runs, since any of them may open or close one.
    void syncWatches() {
        if (shuttingDown) return;
        std::set<int> wanted;
        for (int fd : {pidFd, outputFd, managementFd, upListenFd})
            if (fd >= 0) wanted.insert(fd);
        for (auto& [fd, connection] : upConnections)
            if (!connection.answered) wanted.insert(fd);
        for (auto it = watched.begin(); it != watched.end();)
            if (!wanted.count(*it)) {
                loop.unwatch(*it);
                it = watched.erase(it);
            } else {
                ++it;
            }
        for (int fd : wanted)
            if (watched.insert(fd).second) loop.watch(fd, POLLIN, [this, fd](short) { ready(fd); });
        // openvpn opens its management socket soon after it starts; until then, look again and
        // again (its first output lines also wake the loop for a look).
        const bool waiting = awaitingManagement();
        if (waiting && !managementRetry)
            managementRetry = loop.after(std::chrono::milliseconds(20), [this] {
                managementRetry = 0;
                if (awaitingManagement()) connectManagement();
                syncWatches();
            });
        if (!waiting) cancelTimer(managementRetry);
    }

    // openvpn keeps its management socket for its whole life: once it has closed, the process
    // is ending, and its end says why.
    bool awaitingManagement() const { return phase != Phase::idle && managementFd < 0 && !managementOpened; }

    void ready(int fd) {
        if (awaitingManagement()) connectManagement();
        if (fd == pidFd)
            processEnded();
        else if (fd == outputFd) {
            readOutput();
            // Among these lines may be the one saying that the socket listens: no need to wait
            // for the next look.
            if (awaitingManagement()) connectManagement();
        } else if (fd == managementFd)
            readManagement();
        else if (fd == upListenFd)
            acceptUp();
        else if (auto it = upConnections.find(fd); it != upConnections.end() && !it->second.answered)
            readUp(fd);
        syncWatches();
    }

    OpenVPNAdapterDelegate* currentDelegate() {
        std::lock_guard lock(mutex);
        return shuttingDown ? nullptr : delegate;
    }

    void event(int number, const std::optional<std::string>& message) {
        if (auto* d = currentDelegate()) d->onAdapterEvent(number, message);
    }
    void logLine(const std::string& line) {
        if (auto* d = currentDelegate()) d->onAdapterLogLine(line);
    }
    void fatal(const std::string& description, const std::string& message) {
        fatalReported = true;
        if (auto* d = currentDelegate())
            d->onAdapterError(OpenVPNAdapterError(
                description, true, message, {{"NSLocalizedDescription", description}, {"message", message}}));
    }

    void send(const std::string& command) {
        if (managementFd < 0) return;
        std::string line = command + "\n";
        size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::send(managementFd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{managementFd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            if (n <= 0) return; // the process end is noticed through its PID
            done += static_cast<size_t>(n);
        }
    }

    // ---- lifecycle ------------------------------------------------------------------------

    void start() {
        poster = std::make_unique<loop::LoopPoster>(loop);
        std::promise<void> started;
        auto ready = started.get_future();
        // openvpn is started from this thread, so its parent-death signal lasts as long as it.
        worker = std::jthread([this, &started] {
            workerId = std::this_thread::get_id();
            started.set_value();
            loop.run();
        });
        ready.wait();
    }

    void stop() {
        post([this] {
            {
                std::lock_guard lock(mutex);
                shuttingDown = true;
            }
            terminateProcess();
            closeSession();
            removeFolder();
            loop.quit();
        });
        worker.join();
        std::unique_ptr<loop::LoopPoster> gone;
        {
            std::lock_guard lock(mutex);
            gone = std::move(poster);
        }
        gone.reset(); // commands still queued go unrun; they may hold this object
    }

    bool onWorker() const { return std::this_thread::get_id() == workerId; }

    // ---- the session ----------------------------------------------------------------------

    void prepareFolder() {
        if (!folder.empty()) return;
        const std::string& base = options.runtimeDirectory;
        if (!isSafePath(base)) throw std::runtime_error("unusable runtime directory \"" + base + "\"");
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error(errnoText("cannot make " + base));
        int baseFd = openPrivateDirectory(base);
        if (baseFd < 0) throw std::runtime_error(base + " is not a private directory of this user");
        // Held while the folder is made and locked, so that a sweep never takes a new one.
        ::flock(baseFd, LOCK_EX);
        std::string name = base + "/" + kFolderPrefix + "XXXXXX";
        int fd = -1;
        if (::mkdtemp(name.data()))
            fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
        ::close(baseFd);
        if (fd < 0) {
            errno = error;
            throw std::runtime_error(errnoText("cannot make a folder in " + base));
        }
        folder = name;
        folderFd = fd;
        if ((folder + "/mgmt").size() >= sizeof(sockaddr_un::sun_path))
            throw std::runtime_error("runtime directory path too long");
    }

    void removeFolder() {
        if (folder.empty()) return;
        const auto slash = folder.rfind('/');
        int parent = ::open(folder.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0 && folderFd >= 0) removeFolderAt(parent, folder.c_str() + slash + 1, folderFd);
        if (parent >= 0) ::close(parent);
        closeFd(folderFd);
        folder.clear();
    }

    void writeProfile(const std::string& path, const std::string& text) {
        ::unlink(path.c_str());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error(errnoText("cannot write the profile"));
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                throw std::runtime_error(errnoText("cannot write the profile"));
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    int listenUp(const std::string& path) {
        ::unlink(path.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) throw std::runtime_error(errnoText("cannot make the up socket"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            throw std::runtime_error(errnoText("cannot listen on the up socket"));
        }
        return fd;
    }

    void doConnect() {
        if (phase != Phase::idle) return;
        std::optional<OpenVPNConfiguration> config;
        {
            std::lock_guard lock(mutex);
            config = configuration;
        }
        ++session;
        fatalReported = false;
        managementOpened = false;
        pushedRedirect = {};
        lastOutputLine.clear();
        if (!config) {
            fatal("No configuration was applied before connecting", "ERR_PROFILE_NOT_APPLIED");
            return;
        }
        profileRedirect = redirectOf(config->fileContent, '\n');
        try {
            if (!isSafePath(options.upHelperPath)) throw std::runtime_error("unusable up helper path");
            prepareFolder();
            std::string profile = folder + "/profile.ovpn";
            writeProfile(profile, config->fileContent);
            upListenFd = listenUp(folder + "/up.sock");
            ::unlink((folder + "/mgmt").c_str());
            spawn(profile, *config);
        } catch (const std::exception& error) {
            closeSession();
            fatal(std::string("openvpn could not be started: ") + error.what(), "ERR_PROCESS_START");
            return;
        }
        phase = Phase::connecting;
        managementRetryUntil = std::chrono::steady_clock::now() + options.managementWait;
        armTimeout(*config);
    }

    void spawn(const std::string& profile, const OpenVPNConfiguration& config) {
        std::vector<std::string> arguments{options.openvpnPath,
                                           "--config",
                                           profile,
                                           "--dev",
                                           options.deviceName,
                                           "--dev-type",
                                           "tun",
                                           "--ifconfig-noexec",
                                           "--route-noexec",
                                           "--management",
                                           folder + "/mgmt",
                                           "unix",
                                           "--management-hold",
                                           "--management-query-passwords",
                                           "--auth-retry",
                                           "none",
                                           "--auth-nocache",
                                           "--script-security",
                                           "2",
                                           "--up",
                                           options.upHelperPath + " " + folder + "/up.sock",
                                           "--up-restart"};
        if (config.connectionTimeout.count() > 0) {
            std::string seconds = std::to_string(config.connectionTimeout.count());
            arguments.insert(arguments.end(),
                             {"--connect-timeout", seconds, "--server-poll-timeout", seconds});
        }
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe failed"));
        process::Child child;
        try {
            // Started from the worker thread: the engine dies with the thread that owns it.
            child = process::spawn({std::move(arguments),
                                    std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                    {{1, output[1]}, {2, output[1]}}});
        } catch (const std::system_error& error) {
            ::close(output[0]);
            ::close(output[1]);
            throw std::runtime_error(error.what());
        }
        ::close(output[1]);
        outputFd = output[0];
        ::fcntl(outputFd, F_SETFL, O_NONBLOCK);
        pid = child.pid;
        pidFd = child.pidFd;
    }

    void armTimeout(const OpenVPNConfiguration& config) {
        cancelTimer(timeoutTimer);
        if (config.connectionTimeout.count() <= 0) return;
        uint64_t at = session;
        timeoutTimer = loop.after(config.connectionTimeout, [this, at] {
            timeoutTimer = 0;
            timedOut(at);
            syncWatches();
        });
    }

    void armTimeout() {
        std::optional<OpenVPNConfiguration> config;
        {
            std::lock_guard lock(mutex);
            config = configuration;
        }
        if (config) armTimeout(*config);
    }

    void timedOut(uint64_t at) {
        if (at != session || phase != Phase::connecting) return;
        fatal("The connection timed out", "CONNECTION_TIMEOUT");
        terminate();
    }

    void connectManagement() {
        std::string path = folder + "/mgmt";
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            if (std::chrono::steady_clock::now() > managementRetryUntil && phase != Phase::stopping) {
                fatal("openvpn did not open its management interface", "ERR_MANAGEMENT");
                terminate();
            }
            return;
        }
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        managementFd = fd;
        managementOpened = true;
        send("state on");
        send("log on");
        send("hold off");
        if (phase == Phase::paused)
            send("hold on");
        else
            send("hold release");
    }

    template <typename Handle> bool readLines(int& fd, std::string& buffer, Handle handle) {
        char chunk[8192];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) {
                closeFd(fd);
                return false;
            }
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            uint64_t at = session;
            // Each line leaves the buffer before it is handled: a handler may read on.
            while ((end = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                handle(line);
                if (at != session || fd < 0) return false;
            }
            if (buffer.size() > kMaxLine) buffer.clear();
        }
    }

    void readOutput() {
        readLines(outputFd, outputBuffer, [this](const std::string& line) {
            if (line.empty()) return;
            lastOutputLine = line;
            // The push reply reaches the management log only after the up helper has returned,
            // since openvpn waits for it; its own output has it first.
            if (auto reply = management::pushReplyOf(line)) pushedRedirect = redirectOf(*reply, ',');
            // Until the management interface speaks, its output is the only log there is.
            if (managementFd < 0) logLine(line);
        });
    }

    void readManagement() {
        readLines(managementFd, managementBuffer,
                  [this](const std::string& line) { handleManagementLine(line); });
    }

    void handleManagementLine(const std::string& line) {
        if (line.rfind("ERROR:", 0) == 0) {
            logLine("openvpn management: " + line);
            return;
        }
        auto notification = management::parseNotification(line);
        if (!notification) return;
        const std::string& kind = notification->kind;
        const std::string& body = notification->body;
        if (kind == "STATE") {
            handleState(management::parseState(body));
        } else if (kind == "LOG") {
            std::string text = management::parseLogText(body);
            // openvpn echoes our commands (the user name among them) and its own notifications.
            if (text.rfind("MANAGEMENT: CMD", 0) == 0 || text.rfind("MANAGEMENT: >", 0) == 0) return;
            logLine(text);
        } else if (kind == "PASSWORD") {
            handlePassword(body);
        } else if (kind == "FATAL") {
            fatal(body, body);
        } else if (kind == "INFOMSG") {
            logLine(body);
        }
    }

    void handleState(const management::State& state) {
        auto number = management::eventOfState(state.name);
        if (!number) return;
        std::string message = state.name + (state.description.empty() ? "" : ": " + state.description);
        if (*number == adapter_event::connected) {
            if (phase == Phase::connecting) phase = Phase::connected;
            cancelTimer(timeoutTimer);
        } else if (*number == adapter_event::reconnecting) {
            if (phase == Phase::paused || phase == Phase::stopping)
                return; // a pause restarts openvpn on purpose
            phase = Phase::connecting;
            armTimeout();
        }
        event(*number, message);
    }

    void handlePassword(const std::string& body) {
        if (body.rfind("Verification Failed: 'Auth'", 0) == 0) {
            logLine("AUTH_FAILED");
            fatal("Authentication failed", "AUTH_FAILED");
            return;
        }
        if (body.rfind("Verification Failed", 0) == 0) {
            fatal("openvpn refused a password: " + body, "PASSWORD_VERIFICATION_FAILED");
            terminate();
            return;
        }
        if (body.rfind("Need 'Auth' username/password", 0) == 0) {
            std::optional<OpenVPNCredentials> given;
            {
                std::lock_guard lock(mutex);
                given = credentials;
            }
            if (!given) {
                fatal("The server asks for credentials but none were provided", "NEED_CREDS");
                terminate();
                return;
            }
            send("username \"Auth\" " + management::quote(given->username));
            send("password \"Auth\" " + management::quote(given->password));
            return;
        }
        if (body.rfind("Need 'Private Key' password", 0) == 0) {
            std::optional<std::string> password;
            {
                std::lock_guard lock(mutex);
                if (configuration) password = configuration->privateKeyPassword;
            }
            if (!password || password->find_first_of("\r\n") != std::string::npos) {
                fatal("The private key needs a password but none was provided", "PRIVATE_KEY_PASSWORD");
                terminate();
                return;
            }
            send("password \"Private Key\" " + management::quote(*password));
            return;
        }
        if (body.rfind("Need ", 0) == 0) {
            fatal("openvpn asks for a password this client cannot give: " + body, "NEED_CREDS");
            terminate();
        }
    }

    // ---- up helper ------------------------------------------------------------------------

    void acceptUp() {
        int fd = ::accept4(upListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        upConnections[fd] = {};
    }

    void answerUp(int fd, const std::optional<std::string>& error) {
        auto it = upConnections.find(fd);
        if (it == upConnections.end()) return;
        nlohmann::json reply{{"ok", !error}};
        if (error) reply["error"] = *error;
        std::string text = reply.dump() + "\n";
        [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        ::close(fd);
        upConnections.erase(it);
    }

    void readUp(int fd) {
        auto& connection = upConnections[fd];
        char chunk[8192];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0 || connection.buffer.size() + static_cast<size_t>(n) > kMaxLine) {
            ::close(fd);
            upConnections.erase(fd);
            return;
        }
        connection.buffer.append(chunk, static_cast<size_t>(n));
        auto end = connection.buffer.find('\n');
        if (end == std::string::npos) return;
        connection.answered = true;
        std::map<std::string, std::string> environment;
        auto request = nlohmann::json::parse(connection.buffer.substr(0, end), nullptr, false);
        if (request.is_object() && request.contains("environment") && request["environment"].is_object())
            for (auto& [key, value] : request["environment"].items())
                if (value.is_string() && isUpEnvironmentKey(key)) environment[key] = value.get<std::string>();

        // openvpn wrote its push reply before it ran the helper: take it in first.
        if (outputFd >= 0) readOutput();
        if (phase == Phase::idle) return;

        TunnelNetworkSettings settings;
        try {
            Redirect redirect{profileRedirect.ipv4 || pushedRedirect.ipv4,
                              profileRedirect.ipv6 || pushedRedirect.ipv6};
            settings = settingsFromUpEnvironment(environment, redirect);
        } catch (const std::exception& error) {
            answerUp(fd, std::string("unusable network settings: ") + error.what());
            return;
        }
        auto* d = currentDelegate();
        if (!d) {
            answerUp(fd, std::string("nobody applies the network settings"));
            return;
        }
        auto self = weak_from_this();
        auto once = std::make_shared<std::atomic<bool>>(false);
        uint64_t at = session;
        d->applyNetworkSettings(settings, [self, once, fd, at](std::optional<std::string> error) {
            if (once->exchange(true)) return;
            if (auto impl = self.lock())
                impl->post([impl, fd, at, error] {
                    if (at == impl->session) impl->answerUp(fd, error);
                });
        });
    }

    // ---- the end --------------------------------------------------------------------------

    // Ends openvpn and waits for it; reports nothing.
    void terminateProcess() {
        pid_t child = pid;
        if (child <= 0) return;
        if (managementFd >= 0)
            send("signal SIGTERM");
        else
            ::kill(child, SIGTERM);
        pollfd p{pidFd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + options.terminateGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) > 0) break;
        }
        if (::poll(&p, 1, 0) <= 0) ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }

    void closeSession() {
        cancelTimer(reconnectTimer);
        cancelTimer(timeoutTimer);
        cancelTimer(managementRetry);
        closeFd(pidFd);
        closeFd(outputFd);
        closeFd(managementFd);
        closeFd(upListenFd);
        for (auto& [fd, connection] : upConnections)
            ::close(fd);
        upConnections.clear();
        managementBuffer.clear();
        outputBuffer.clear();
        phase = Phase::idle;
        // openvpn is gone: the profile (keys and all) goes with it, whatever ended the session.
        removeFolder();
    }

    // Ends the session on request; DISCONNECTED follows from the loop, never from inside a
    // delegate call that asked for it.
    void terminate() {
        if (phase == Phase::idle) return;
        phase = Phase::stopping;
        if (managementFd >= 0) readManagement();
        if (outputFd >= 0) readOutput();
        terminateProcess();
        closeSession();
        uint64_t at = session;
        post([this, at] {
            if (at == session) event(adapter_event::disconnected, std::string("DISCONNECTED"));
        });
    }

    void processEnded() {
        // What openvpn said last comes before its end.
        if (managementFd >= 0) readManagement();
        if (outputFd >= 0) readOutput();
        int status = 0;
        pid_t child = pid;
        if (child > 0)
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        pid = 0;
        const bool requested = phase == Phase::stopping;
        closeSession();
        if (!requested && !fatalReported) {
            std::string code = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                 : "signal " + std::to_string(WTERMSIG(status));
            std::string description = "openvpn ended (" + code + ")";
            if (!lastOutputLine.empty()) description += ": " + lastOutputLine;
            fatal(description, lastOutputLine.empty() ? "PROCESS_EXITED" : lastOutputLine);
        }
        event(adapter_event::disconnected, std::string("DISCONNECTED"));
    }

    // ---- commands -------------------------------------------------------------------------

    void doPause(const std::string& reason) {
        if (!live()) return;
        phase = Phase::paused;
        cancelTimer(timeoutTimer);
        cancelTimer(reconnectTimer);
        send("hold on");
        send("signal SIGUSR1");
        event(adapter_event::pause, reason);
    }

    void doResume() {
        if (phase != Phase::paused) return;
        phase = Phase::connecting;
        send("hold off");
        send("hold release");
        armTimeout();
        event(adapter_event::resume, std::string("RESUME"));
    }

    void doReconnect(std::chrono::milliseconds after) {
        if (!live()) return;
        cancelTimer(reconnectTimer);
        uint64_t at = session;
        reconnectTimer = loop.after(after, [this, at] {
            reconnectTimer = 0;
            if (at == session && live()) send("signal SIGUSR1");
        });
    }
};

ManagementOpenVPNAdapter::ManagementOpenVPNAdapter() : ManagementOpenVPNAdapter(Options{}) {}

ManagementOpenVPNAdapter::ManagementOpenVPNAdapter(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {
    impl_->start();
}

ManagementOpenVPNAdapter::~ManagementOpenVPNAdapter() {
    impl_->stop();
}

void ManagementOpenVPNAdapter::setDelegate(OpenVPNAdapterDelegate* delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = delegate;
}

OpenVPNConfigurationEvaluation ManagementOpenVPNAdapter::apply(const OpenVPNConfiguration& configuration) {
    // openvpn is only ever given our own profile, written from what the allow-list understood.
    auto canonical = ProfileEvaluator::canonicalize(configuration.fileContent);
    OpenVPNConfiguration kept = configuration;
    kept.fileContent = canonical.text();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->configuration = std::move(kept);
    }
    impl_->post([impl = impl_.get(), notes = canonical.notes] {
        if (auto* delegate = impl->currentDelegate())
            for (const auto& note : notes)
                delegate->onAdapterLogLine(note);
    });
    OpenVPNConfigurationEvaluation evaluation;
    evaluation.autologin = !canonical.asksCredentials;
    return evaluation;
}

void ManagementOpenVPNAdapter::provide(const OpenVPNCredentials& credentials) {
    // A line break would end the management command and start another.
    for (const auto* text : {&credentials.username, &credentials.password})
        if (text->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw OpenVPNAdapterError("Credentials must not contain line breaks", true, "ERR_CREDENTIALS");
    if (credentials.username.empty())
        throw OpenVPNAdapterError("The user name is empty", true, "ERR_CREDENTIALS");
    std::lock_guard lock(impl_->mutex);
    impl_->credentials = credentials;
}

void ManagementOpenVPNAdapter::connect() {
    impl_->post([impl = impl_.get()] { impl->doConnect(); });
}

void ManagementOpenVPNAdapter::disconnect() {
    if (impl_->onWorker()) {
        impl_->terminate();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    impl_->post([impl = impl_.get(), &done] {
        impl->terminate();
        done.set_value();
    });
    finished.wait();
}

void ManagementOpenVPNAdapter::pause(const std::string& reason) {
    impl_->post([impl = impl_.get(), reason] { impl->doPause(reason); });
}

void ManagementOpenVPNAdapter::resume() {
    impl_->post([impl = impl_.get()] { impl->doResume(); });
}

void ManagementOpenVPNAdapter::reconnect(std::chrono::milliseconds after) {
    impl_->post([impl = impl_.get(), after] { impl->doReconnect(after); });
}

int ManagementOpenVPNAdapter::processId() const {
    return impl_->pid;
}

int ManagementOpenVPNAdapter::removeStaleFolders(const std::string& runtimeDirectory) {
    int base = openPrivateDirectory(runtimeDirectory);
    if (base < 0) return 0;
    ::flock(base, LOCK_EX);
    int removed = 0;
    if (DIR* entries = ::fdopendir(::dup(base))) {
        while (const dirent* entry = ::readdir(entries)) {
            if (!isFolderName(entry->d_name)) continue;
            // Our own folders only: no link followed, our owner, and no live adapter's lock.
            int fd = ::openat(base, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                removeFolderAt(base, entry->d_name, fd);
                ++removed;
            }
            ::close(fd);
        }
        ::closedir(entries);
    }
    ::close(base);
    return removed;
}

} // namespace vorka::tunnel
