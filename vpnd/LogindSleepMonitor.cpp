/*
 * Keeps a system bus connection on the event loop and turns logind's sleep signal into two
 * callbacks. open sets up the match and the first inhibitor with blocking calls; from then on pump
 * drives everything, as processing messages leads through Replies to prepareForSleep and
 * inhibited. The inhibitor follows the cycle: held while awake, closed once aboutToSleep returns,
 * asked for again after waking. A bus error ends in lost, after which the object stays but follows
 * nothing.
 */
#include "vpnd/LogindSleepMonitor.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vorka::vpnd {

namespace {
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// Five seconds, which bounds how long the blocking Inhibit call in open can hold up its caller.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

std::string errorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// sd-bus gives its deadlines as absolute CLOCK_MONOTONIC microseconds, so pump must compare them
// with this same clock.
std::uint64_t monotonicUsec() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

// Logind hands out the inhibitor as a descriptor inside the reply; keep our own copy of it.
int inhibitorOf(sd_bus_message* reply) {
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) < 0) return -1;
    // The message closes its own descriptor when it is freed, so only this copy keeps the delay in
    // force. Numbers start at 3 to stay clear of the standard streams; a failed copy gives -1,
    // which reads as holding none.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
} // namespace

// sd-bus takes plain function pointers, so these static functions turn the user pointer back into
// the monitor; being nested, they may call its private methods.
struct LogindSleepMonitor::Replies {
    static int prepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) >= 0)
            static_cast<LogindSleepMonitor*>(self)->prepareForSleep(sleeping != 0);
        return 0;
    }
    static int inhibited(sd_bus_message* reply, void* self, sd_bus_error*) {
        static_cast<LogindSleepMonitor*>(self)->inhibited(reply);
        return 0;
    }
};

std::unique_ptr<SleepMonitor> LogindSleepMonitor::open(EventLoop& loop, Callbacks callbacks,
                                                       log::Logger& logger) {
    const log::CategoryLogger sleepLog(logger, "vpnd.sleep");
    const auto unavailable = [&](const std::string& why) -> std::unique_ptr<SleepMonitor> {
        sleepLog.info("sleep and wake are not followed: " + why);
        return nullptr;
    };
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_system(&bus); r < 0)
        return unavailable("no system bus (" + errorText(r) + ")");
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    // The monitor owns the bus from here, so every early return below closes it and drops the
    // match through the destructor.
    std::unique_ptr<LogindSleepMonitor> monitor(
        new LogindSleepMonitor(loop, std::move(callbacks), logger, bus));

    // The match comes before the inhibitor, so a sleep announced as soon as the delay is granted
    // is already heard.
    if (const int r = sd_bus_match_signal(bus, &monitor->match_, kService, kPath, kManager, "PrepareForSleep",
                                          &Replies::prepareForSleep, monitor.get());
        r < 0)
        return unavailable("cannot follow logind (" + errorText(r) + ")");
    // Taking the first inhibitor is also how we learn that logind is there at all.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(bus, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                           "vorka-vpnd", "Tell the VPN tunnel before the system sleeps", "delay");
    if (r < 0) {
        // Copied out first, because freeing the error frees its message too.
        const std::string why = error.message ? error.message : errorText(r);
        sd_bus_error_free(&error);
        return unavailable("no logind (" + why + ")");
    }
    monitor->inhibitor_ = inhibitorOf(reply);
    sd_bus_message_unref(reply);

    monitor->fd_ = sd_bus_get_fd(bus);
    if (monitor->fd_ < 0) return unavailable("no bus descriptor (" + errorText(monitor->fd_) + ")");
    auto* self = monitor.get();
    loop.watch(monitor->fd_, 0, [self](short) { self->pump(); });
    // The blocking calls may already have read messages into the bus's own queue, which the
    // descriptor would not report. This first pump handles them and replaces the empty event mask
    // given to watch.
    monitor->pump();
    sleepLog.info("following sleep and wake through logind");
    return monitor;
}

LogindSleepMonitor::LogindSleepMonitor(EventLoop& loop, Callbacks callbacks, log::Logger& logger, sd_bus* bus)
    : loop_(loop), callbacks_(std::move(callbacks)), logger_(logger), bus_(bus) {}

LogindSleepMonitor::~LogindSleepMonitor() {
    // The timer and the watch both capture this object, so they go before anything they would use;
    // the match goes before its bus.
    if (timer_) loop_.cancel(timer_);
    if (fd_ >= 0) loop_.unwatch(fd_);
    releaseInhibitor();
    sd_bus_slot_unref(match_);
    sd_bus_flush_close_unref(bus_);
}

void LogindSleepMonitor::prepareForSleep(bool sleeping) {
    if (sleeping) {
        sleepLog_.info("system going to sleep");
        if (callbacks_.aboutToSleep) callbacks_.aboutToSleep();
        // The providers have been told; logind may go on.
        releaseInhibitor();
    } else {
        sleepLog_.info("system woke up");
        if (callbacks_.wokeUp) callbacks_.wokeUp();
        // Closing the old inhibitor gave it up for good, so each wake needs a new one. The request
        // is asynchronous and does not hold up the loop.
        takeInhibitor();
    }
}

void LogindSleepMonitor::takeInhibitor() {
    // At most one inhibitor is held or requested; a second reply would overwrite the first
    // descriptor and leave it open, delaying sleep with nobody to close it.
    if (inhibitor_ >= 0 || inhibiting_) return;
    const int r = sd_bus_call_method_async(bus_, nullptr, kService, kPath, kManager, "Inhibit",
                                           &Replies::inhibited, this, "ssss", "sleep", "vorka-vpnd",
                                           "Tell the VPN tunnel before the system sleeps", "delay");
    if (r < 0)
        sleepLog_.error("cannot delay the next sleep: " + errorText(r));
    else
        inhibiting_ = true;
}

void LogindSleepMonitor::inhibited(sd_bus_message* reply) {
    // Cleared on success and failure alike, so that after a refusal the next wake asks again.
    inhibiting_ = false;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        sleepLog_.error(std::string("cannot delay the next sleep: ") +
                        (error->message ? error->message : ""));
        return;
    }
    inhibitor_ = inhibitorOf(reply);
}

void LogindSleepMonitor::releaseInhibitor() {
    if (inhibitor_ < 0) return;
    ::close(inhibitor_);
    inhibitor_ = -1;
}

void LogindSleepMonitor::pump() {
    if (fd_ < 0) return;
    // Each call does one step, so it repeats until nothing is left; messages already buffered
    // would not make the descriptor readable again.
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return lost(r);
        if (r == 0) break;
    }
    const int events = sd_bus_get_events(bus_);
    if (events < 0) return lost(events);
    loop_.setEvents(fd_, static_cast<short>(events));
    if (timer_) {
        loop_.cancel(timer_);
        timer_ = 0;
    }
    std::uint64_t until = 0;
    // The deadline is absolute and UINT64_MAX means none. With until at 5,000,000 and now at
    // 4,200,000 the timer waits 800,000 µs; with now at 5,100,000 it waits 0, where the unsigned
    // subtraction would wrap.
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonicUsec();
        timer_ = loop_.after(std::chrono::microseconds(until > now ? until - now : 0), [this] {
            // This timer has fired, so its id is forgotten before pump would try to cancel it.
            timer_ = 0;
            pump();
        });
    }
}

void LogindSleepMonitor::lost(int error) {
    sleepLog_.error("system bus lost (" + errorText(error) + "): sleep and wake are no longer followed");
    loop_.unwatch(fd_);
    fd_ = -1;
    if (timer_) {
        loop_.cancel(timer_);
        timer_ = 0;
    }
    // With no more signals coming, holding on would only make the system wait out the delay at
    // each sleep.
    releaseInhibitor();
}

} // namespace vorka::vpnd
