#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include "platform/loop/LoopPoster.h"

#include "tunnel/openvpn/ManagementProtocol.h"
#include "tunnel/openvpn/ManagementSocket.h"
#include "tunnel/openvpn/OpenVPNProcess.h"
#include "tunnel/openvpn/PathHealth.h"
#include "tunnel/openvpn/ProfileEvaluator.h"
#include "tunnel/openvpn/SessionFolder.h"
#include "tunnel/openvpn/TunnelProber.h"
#include "tunnel/openvpn/UpSettings.h"
#include "tunnel/openvpn/UpSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::tunnel {

namespace {

// The least verbosity at which openvpn logs what the adapter reads.
constexpr int kLearningVerb = 3;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The error's message for settings that were not applied: whose failure it was.
std::string settingsCode(const SettingsFailure& failure) {
    return failure.kind == netext::FailureKind::settingsUnusable ? kSettingsUnusable : kSettingsNotApplied;
}

} // namespace

struct ManagementOpenVPNAdapter::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Options o)
        : options(std::move(o)), clock(options.clock ? *options.clock : Clock::system()), loop(clock),
          health(loop, options.makeProber ? options.makeProber : probe::makeTunnelProber,
                 {[this](const std::string& line) { logLine(line); }, [this] { send("signal SIGUSR1"); },
                  [this] { event(adapter_event::connected, std::string("RECOVERED")); }}) {}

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
    std::optional<SessionFolder> folder; // the session's, while openvpn may use it
    int pidFd = -1;
    std::optional<uid_t> openvpnUser; // the user openvpn becomes, when it drops root
    int outputFd = -1;
    int managementFd = -1;
    int managementListenFd = -1;   // until openvpn has connected
    bool managementOpened = false; // by this session's openvpn
    std::optional<UpSocket> up;
    std::string managementBuffer;
    std::string outputBuffer;
    std::string lastOutputLine;
    // openvpn was told to restart from scratch (SIGHUP, by another program: we never send it),
    // which as its own user it cannot: its end says so.
    bool hardRestarted = false;
    std::string lastFailure;                  // openvpn's last word on why a try failed; a time-out tells it
    std::optional<SettingsFailure> upFailure; // why the up helper refused: openvpn tells no better
    // This session's last up call, whose routes a restart that keeps the device keeps too.
    std::map<std::string, std::string> upEnvironment;
    // The push reply comes in parts when it is large ("push-continuation 2": more follow).
    bool pushContinues = false;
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
    // The server's keep-alive interval from its push reply, told in the log.
    std::optional<std::chrono::seconds> serverPing;
    // The path through the tunnel and the restart asked for after the network changed.
    PathHealth health;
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
        for (int fd :
             {pidFd, outputFd, managementFd, managementListenFd, up ? up->listenFd() : -1, health.fd()})
            if (fd >= 0) wanted.insert(fd);
        if (up)
            for (int fd : up->reading())
                wanted.insert(fd);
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
        else if (up && fd == up->listenFd())
            up->accept();
        else if (up && up->isReading(fd))
            readUp(fd);
        else if (fd == health.fd())
            health.readAnswers();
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
        if (managementFd >= 0) management::sendCommand(managementFd, command);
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

    void doConnect() {
        if (phase != Phase::idle) return;
        std::optional<OpenVPNConfiguration> config;
        {
            std::lock_guard lock(mutex);
            config = configuration;
        }
        ++session;
        health.begin();
        fatalReported = false;
        managementOpened = false;
        pushedRedirect = {};
        serverPing.reset();
        upEnvironment.clear();
        pushContinues = false;
        lastOutputLine.clear();
        hardRestarted = false;
        lastFailure.clear();
        upFailure.reset();
        if (!config) {
            fatal("No configuration was applied before connecting", "ERR_PROFILE_NOT_APPLIED");
            return;
        }
        profileRedirect = redirectOf(config->fileContent, '\n');
        try {
            if (!isSafePath(options.upHelperPath)) throw std::runtime_error("unusable up helper path");
            const auto account = openVPNAccountOf(options.openvpnUser);
            folder.emplace(options.runtimeDirectory);
            folder->writePrivateFile("profile.ovpn", config->fileContent);
            up.emplace(folder->file("up.sock"));
            if (account) {
                checkPassable(options.runtimeDirectory, *account);
                folder->admitGroup(account->gid, "up.sock");
                up->hear(account->uid);
            }
            OpenVPNRun run;
            run.openvpnPath = options.openvpnPath;
            run.profile = folder->file("profile.ovpn");
            run.deviceName = options.deviceName;
            run.managementPath = folder->file("mgmt");
            run.upCommand = options.upHelperPath + " " + folder->file("up.sock");
            run.connectionTimeout = config->connectionTimeout;
            // openvpn's default is 1; the push reply, and so the server's keep-alive and why a
            // push is refused, show from 3.
            run.verb = std::max(kLearningVerb, verbOf(config->fileContent, '\n').value_or(1));
            if (account) {
                run.user = account->user;
                run.group = account->group;
            }
            // openvpn would keep CAP_NET_ADMIN through its change of user if it could.
            managementListenFd = management::listenSocket(folder->file("mgmt"));
            if (managementListenFd < 0) throw std::runtime_error("cannot listen for openvpn's management");
            const OpenVPNProcess process = startOpenVPN(openVPNArguments(run), account.has_value());
            pid = process.pid;
            pidFd = process.pidFd;
            openvpnUser = account ? std::optional(account->uid) : std::nullopt;
            outputFd = process.outputFd;
        } catch (const std::exception& error) {
            closeSession();
            fatal(std::string("openvpn could not be started: ") + error.what(), "ERR_PROCESS_START");
            return;
        }
        phase = Phase::connecting;
        managementRetryUntil = std::chrono::steady_clock::now() + options.managementWait;
        armTimeout(*config);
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
        fatal(lastFailure.empty() ? "The connection timed out" : "The connection timed out: " + lastFailure,
              "CONNECTION_TIMEOUT");
        terminate();
    }

    void connectManagement() {
        const int fd = managementListenFd >= 0 ? management::acceptFrom(managementListenFd, pid) : -1;
        if (fd < 0) {
            if (std::chrono::steady_clock::now() > managementRetryUntil && phase != Phase::stopping) {
                fatal("openvpn did not open its management interface", "ERR_MANAGEMENT");
                terminate();
            }
            return;
        }
        managementFd = fd;
        managementOpened = true;
        closeFd(managementListenFd);
        send("state on");
        send("log on");
        send("hold off");
        if (phase == Phase::paused)
            send("hold on");
        else
            send("hold release");
    }

    void readOutput() {
        management::readLines(outputFd, outputBuffer, [this, at = session](const std::string& line) {
            if (line.empty()) return true;
            // Its last word after an options error is only where to read more.
            if (line != "Use --help for more information.") lastOutputLine = line;
            noteRestart(line);
            // The push reply reaches the management log only after the up helper has returned,
            // since openvpn waits for it; its own output has it first.
            if (auto reply = management::pushReplyOf(line)) {
                const Redirect part = redirectOf(*reply, ',');
                if (!pushContinues) {
                    pushedRedirect = {};
                    serverPing.reset();
                }
                if (auto ping = pingOf(*reply, ',')) serverPing = ping;
                pushedRedirect.ipv4 = pushedRedirect.ipv4 || part.ipv4;
                pushedRedirect.ipv6 = pushedRedirect.ipv6 || part.ipv6;
                pushContinues = reply->find("push-continuation 2") != std::string::npos;
                if (!pushContinues)
                    logLine(serverPing ? "the server's keep-alive comes every " +
                                             std::to_string(serverPing->count()) + " s"
                                       : std::string("the server pushed no keep-alive"));
            }
            // Until the management interface speaks, its output is the only log there is.
            if (managementFd < 0) logLine(line);
            return at == session;
        });
    }

    void readManagement() {
        management::readLines(managementFd, managementBuffer, [this, at = session](const std::string& line) {
            handleManagementLine(line);
            return at == session;
        });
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
            noteRestart(text);
            noteFailure(text);
        } else if (kind == "PASSWORD") {
            handlePassword(body);
        } else if (kind == "FATAL") {
            // A failed up helper is all openvpn knows of; we know why.
            if (upFailure)
                fatal("The network settings were not applied: " + upFailure->reason,
                      settingsCode(*upFailure));
            else
                fatal(body, body);
        } else if (kind == "INFOMSG" || kind == "HOLD") {
            logLine(body);
        }
    }

    void noteRestart(const std::string& text) {
        if (text.find("SIGHUP[hard") != std::string::npos &&
            text.find("process restarting") != std::string::npos)
            hardRestarted = true;
    }

    // A server that pushes what openvpn refuses (compression it does not allow, say) is refused
    // the same way on every try: the start ends at once with openvpn's reason. Other failures
    // (a refused connection) may pass, and are kept for the time-out.
    void noteFailure(const std::string& text) {
        // openvpn keeps its device through its own restarts (persist-tun); once another program
        // has removed it, every read fails (EBADFD) and no restart of openvpn's brings it back.
        if (text.find("TUN/TAP") != std::string::npos && text.find(",code=77)") != std::string::npos) {
            if (!live() || fatalReported) return;
            const auto device = upEnvironment.find("dev");
            fatal("openvpn's device " +
                      (device == upEnvironment.end() ? std::string() : device->second + " ") +
                      "was removed by another program, and the tunnel cannot carry anything without it; "
                      "connect again",
                  "DEVICE_REMOVED");
            // It writes that failure without end, and a write blocked on a full pipe would keep
            // it from reading the request to go (the only way to end it where vorka-openvpn's
            // process may not be signalled): once asked, it is read no more.
            send("signal SIGTERM");
            closeFd(outputFd);
            closeFd(managementFd);
            terminate(/*drain=*/false);
        } else if (text.rfind("OPTIONS ERROR:", 0) == 0) {
            lastFailure = text;
        } else if (text.find("Failed to apply push options") != std::string::npos) {
            const std::string why = lastFailure.rfind("OPTIONS ERROR:", 0) == 0 ? lastFailure : text;
            if (!fatalReported) fatal("openvpn refused the server's pushed settings: " + why, "PUSH_REFUSED");
            terminate();
        } else if (text.find("failed:") != std::string::npos ||
                   text.find("Connection refused") != std::string::npos) {
            lastFailure = text;
        }
    }

    void handleState(const management::State& state) {
        auto number = management::eventOfState(state.name);
        if (!number) return;
        std::string message = state.name + (state.description.empty() ? "" : ": " + state.description);
        if (*number == adapter_event::connected) {
            if (phase == Phase::connecting) phase = Phase::connected;
            cancelTimer(timeoutTimer);
            hardRestarted = false; // it could, after all
        } else if (*number == adapter_event::reconnecting) {
            if (phase == Phase::paused || phase == Phase::stopping)
                return; // a pause restarts openvpn on purpose
            phase = Phase::connecting;
            armTimeout();
        }
        event(*number, message);
        if (*number == adapter_event::connected)
            health.connected();
        else if (*number == adapter_event::reconnecting)
            health.reconnecting();
    }

    void handlePassword(const std::string& body) {
        std::optional<management::Login> login;
        std::optional<std::string> privateKeyPassword;
        {
            std::lock_guard lock(mutex);
            if (credentials) login = management::Login{credentials->username, credentials->password};
            if (configuration) privateKeyPassword = configuration->privateKeyPassword;
        }
        const auto answer = management::answerPassword(body, login, privateKeyPassword);
        for (const auto& command : answer.commands)
            send(command);
        if (!answer.failure) return;
        if (answer.failure->code == "AUTH_FAILED") logLine("AUTH_FAILED");
        fatal(answer.failure->description, answer.failure->code);
        if (answer.failure->endsSession) terminate();
    }

    // ---- up helper ------------------------------------------------------------------------

    void readUp(int fd) {
        auto environment = up->read(fd);
        if (!environment) {
            if (up && up->refusal())
                upFailure = SettingsFailure{*up->refusal(), netext::FailureKind::settingsUnusable};
            return;
        }
        environment = withRoutesKept(std::move(*environment), upEnvironment);
        upEnvironment = *environment;

        // openvpn wrote its push reply before it ran the helper: take it in first.
        if (outputFd >= 0) readOutput();
        if (phase == Phase::idle) return;

        TunnelNetworkSettings settings;
        try {
            Redirect redirect{profileRedirect.ipv4 || pushedRedirect.ipv4,
                              profileRedirect.ipv6 || pushedRedirect.ipv6};
            settings = settingsFromUpEnvironment(*environment, redirect);
        } catch (const std::exception& error) {
            upFailure = SettingsFailure{std::string("unusable network settings: ") + error.what(),
                                        netext::FailureKind::settingsUnusable};
            up->answer(fd, upFailure->reason);
            return;
        }
        health.learnTargets(*environment);
        auto* d = currentDelegate();
        if (!d) {
            up->answer(fd, std::string("nobody applies the network settings"));
            return;
        }
        auto self = weak_from_this();
        auto once = std::make_shared<std::atomic<bool>>(false);
        uint64_t at = session;
        d->applyNetworkSettings(settings, [self, once, fd, at](std::optional<SettingsFailure> error) {
            if (once->exchange(true)) return;
            if (auto impl = self.lock())
                impl->post([impl, fd, at, error] {
                    if (at != impl->session || !impl->up) return;
                    impl->upFailure = error;
                    impl->up->answer(fd, error ? std::optional(error->reason) : std::nullopt);
                });
        });
    }

    // ---- the end --------------------------------------------------------------------------

    // Ends openvpn and waits for it; reports nothing.
    void terminateProcess() {
        endOpenVPN(pid, pidFd, openvpnUser, options.terminateGrace, [this] {
            if (managementFd < 0) return false;
            send("signal SIGTERM");
            return true;
        });
        pid = 0;
    }

    void closeSession() {
        health.end();
        cancelTimer(timeoutTimer);
        cancelTimer(managementRetry);
        closeFd(pidFd);
        closeFd(outputFd);
        closeFd(managementFd);
        closeFd(managementListenFd);
        up.reset();
        managementBuffer.clear();
        outputBuffer.clear();
        phase = Phase::idle;
        // openvpn is gone: the profile (keys and all) goes with it, whatever ended the session.
        folder.reset();
    }

    // Ends the session on request; DISCONNECTED follows from the loop, never from inside a
    // delegate call that asked for it. What openvpn said so far is read first, unless it says
    // the same without end (a device gone: its every read fails).
    void terminate(bool drain = true) {
        if (phase == Phase::idle) return;
        phase = Phase::stopping;
        if (drain && managementFd >= 0) readManagement();
        if (drain && outputFd >= 0) readOutput();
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
            if (hardRestarted)
                description += " after another program told it to restart (SIGHUP), which it cannot do as "
                               "its own user";
            if (upFailure)
                description += ": the network settings were not applied: " + upFailure->reason;
            else if (!lastOutputLine.empty())
                description += ": " + lastOutputLine;
            fatal(description, upFailure                ? settingsCode(*upFailure)
                               : lastOutputLine.empty() ? std::string("PROCESS_EXITED")
                                                        : lastOutputLine);
        }
        event(adapter_event::disconnected, std::string("DISCONNECTED"));
    }

    // ---- commands -------------------------------------------------------------------------

    void doPause(const std::string& reason) {
        if (!live()) return;
        phase = Phase::paused;
        cancelTimer(timeoutTimer);
        health.hold();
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

    // The restart is asked for once the network has changed and calmed down. A tunnel whose
    // path shows it carries traffic by the time it is due is left as it is: a restart would only
    // take it down once more (see PathHealth).
    void doReconnect(std::chrono::milliseconds after) {
        if (live()) health.networkChanged(after);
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
    return SessionFolder::removeStale(runtimeDirectory);
}

} // namespace vorka::tunnel
