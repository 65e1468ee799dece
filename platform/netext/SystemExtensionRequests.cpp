/*
 * Turns install and uninstall requests into systemctl runs and version probes against vpnd,
 * carried out on the program's executor. A public call logs a line and hands a job to submit(),
 * which runs activate() or deactivate() and routes a thrown error to failed(). activate() picks
 * its next step from the answer of probe(): done, start the unit, restart it, or ask the user. The
 * outcome lands in launched_, an atomic because jobs write it while other threads may read it
 * through isLaunchSysex(). mutex_ guards the approval handler alone.
 */
#include "platform/netext/SystemExtensionRequests.h"

#include "platform/clock/Cancelled.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/text/JsonReader.h"

#include <cerrno>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vorka::netext {

const char* const kEnableServiceHint =
    "The VPN service is not running. Enable it with: sudo systemctl enable --now vorka-vpnd.service "
    "and make sure your user is in the vorka group (sudo usermod -aG vorka $USER, then log in again).";

SystemdServiceControl::SystemdServiceControl(std::string unit, std::string program)
    : unit_(std::move(unit)), program_(std::move(program)) {}

// Blocks the calling thread until systemctl has exited, and succeeds solely on a normal exit with
// status 0. An exit status of 5, death by a signal or a failed spawn all come back as false, so
// callers cannot tell them apart.
bool SystemdServiceControl::run(const char* verb) {
    process::Child child;
    try {
        // This process's environment: systemctl may ask the session's agent for the right to do it.
        child = process::spawn({{program_, verb, unit_}, std::nullopt, {}});
    } catch (const std::system_error&) {
        return false;
    }
    ::close(child.pidFd);
    // The child is reaped by pid, so its descriptor is closed beforehand. A signal that interrupts
    // waitpid() must not count as failure: the loop asks again on EINTR and gives up on other
    // errors.
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SystemdServiceControl::startService() {
    return run("start");
}
bool SystemdServiceControl::stopService() {
    return run("stop");
}
bool SystemdServiceControl::restartService() {
    return run("restart");
}

// options_ is declared before client_, so it is already filled when client_ reads it; the
// parameter has been moved from by then and must not be used here.
SystemExtensionRequests::SystemExtensionRequests(Options options, ServiceControl& service,
                                                 log::Logger& logger, Clock& clock, work::Executor& executor)
    : options_(std::move(options)),
      client_(options_.client ? options_.client : std::make_shared<VpndClient>(options_.socketPath)),
      service_(service), logger_(logger), clock_(clock), requests_(executor) {}

// The jobs capture this, so they have to be over before the members they use are destroyed.
SystemExtensionRequests::~SystemExtensionRequests() {
    requests_.stopAll();
}

void SystemExtensionRequests::setApprovalHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    approvalHandler_ = std::move(handler);
}

void SystemExtensionRequests::waitForRequests() {
    requests_.waitAll();
}

// A cancelled job ends silently and leaves launched_ as it was. Other exceptions are stopped here
// and logged through failed(), so work may throw freely.
void SystemExtensionRequests::submit(std::function<void(std::stop_token)> work) {
    requests_.start([this, work = std::move(work)](std::stop_token token) {
        try {
            work(token);
        } catch (const Cancelled&) {
        } catch (const std::exception& e) {
            failed(e.what());
        }
    });
}

void SystemExtensionRequests::line(log::Level level, const std::string& text) {
    logger_.write(level, {}, {}, "[Systemextension] " + text);
}

// The extension name is captured by value because the job may run after the caller's string is
// gone.
void SystemExtensionRequests::installSystemExtension(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty()) return;
    const std::string extension = bundleIdentifier + ".systemextension";
    line(log::Level::info, "Install " + extension);
    submit([this, extension](std::stop_token token) { activate(token, extension); });
}

void SystemExtensionRequests::uninstallSystemExtension(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty()) return;
    const std::string extension = bundleIdentifier + ".systemextension";
    line(log::Level::info, "Uninstall " + extension);
    submit([this, extension](std::stop_token) { deactivate(extension); });
}

// Sorts vpnd's answer into the cases activate() acts on; error is written just for unreachable,
// refused and failed. Exceptions of other types, such as the JSON error for a reply that is not an
// object, pass through to submit().
SystemExtensionRequests::Probe SystemExtensionRequests::probe(std::stop_token token, std::string& error) {
    try {
        const auto reply = client_->request(op::version, nlohmann::json::object(), token);
        // A version that is missing or no whole number becomes 0, so a vpnd that cannot name its
        // version is compared as version 0 instead of raising an error.
        const int version = text::wholeNumber<int>(reply.value("version", nlohmann::json(0))).value_or(0);
        return version >= kVpndProtocolVersion ? Probe::current : Probe::older;
    } catch (const VpndUnreachable& e) {
        error = e.what();
        return Probe::unreachable;
    } catch (const VPNError& e) {
        error = e.what();
        // vpnd answers but will not serve this user: only the user (or an admin) can fix that.
        return e.code() == VPNError::Code::configurationReadWriteFailed ? Probe::refused : Probe::failed;
    }
}

void SystemExtensionRequests::activate(std::stop_token token, const std::string& extension) {
    std::string error;
    auto result = probe(token, error);
    // The unit is started only when nothing answered; a refusal or another failure comes from a
    // running vpnd, which a start would not change. A started unit may not have its socket yet,
    // hence the repeated probes: with the defaults, 15 pauses of 200 ms, about 3 seconds plus the
    // probes themselves. The loop ends at the first answer of whatever kind, and the switch below
    // judges it.
    if (result == Probe::unreachable && service_.startService()) {
        for (int i = 0; i < options_.retries && result == Probe::unreachable; ++i) {
            clock_.sleepFor(token, options_.retryInterval);
            result = probe(token, error);
        }
    }
    switch (result) {
    case Probe::current:
        return finished();
    case Probe::older:
        line(log::Level::info, "Request to replace existing extension");
        if (!service_.restartService()) return failed("cannot restart the VPN service");
        // The restarted service gets the same patience as a freshly started one. There is no
        // second restart: an answer with a version, current or older, ends the request, so an
        // installed vpnd that stays old cannot cause a restart loop.
        result = probe(token, error);
        for (int i = 0; i < options_.retries && result == Probe::unreachable; ++i) {
            clock_.sleepFor(token, options_.retryInterval);
            result = probe(token, error);
        }
        return result == Probe::unreachable || result == Probe::refused ? needsApproval(extension)
               : result == Probe::failed                                ? failed(error)
                                                                        : finished();
    case Probe::unreachable:
    case Probe::refused:
        return needsApproval(extension);
    case Probe::failed:
        return failed(error);
    }
}

void SystemExtensionRequests::deactivate(const std::string&) {
    if (service_.stopService())
        finished();
    else
        failed("cannot stop the VPN service");
}

void SystemExtensionRequests::finished() {
    launched_ = true;
    line(log::Level::info, "System extension installed");
}

// Ends a request that needs the user to act: vpnd stayed unreachable or refuses this user. The
// same hint covers both, since it names the unit to enable and the group to join.
void SystemExtensionRequests::needsApproval(const std::string& extension) {
    launched_ = false;
    line(log::Level::warning, "System extension requires user approval: " + extension);
    std::function<void(const std::string&)> handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself call
        // setApprovalHandler() without a deadlock, and replacing it meanwhile does not destroy the
        // one being run. An unset handler is skipped, because calling an empty std::function
        // throws.
        std::lock_guard lock(mutex_);
        handler = approvalHandler_;
    }
    if (handler) handler(kEnableServiceHint);
}

void SystemExtensionRequests::failed(const std::string& error) {
    launched_ = false;
    line(log::Level::error, error);
}

} // namespace vorka::netext
