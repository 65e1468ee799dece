/*
 * Turns a termination signal into one call on Qt's event loop through a non-blocking pipe. The
 * constructor publishes the write end in writeEnd before it installs the handlers, the notifier
 * wakes on the read end, and received() empties it and calls quit_. The destructor takes this down
 * in reverse.
 */
#include "VORKA/window/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace vorka::app {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

std::atomic<int> writeEnd{-1};
struct sigaction former[kSignals.size()];

// Async-signal-safe: one byte, errno as it was. A full pipe already holds a quit.
void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    const int fd = writeEnd.load();
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    // A published write end doubles as the mark that an instance lives.
    if (writeEnd.load() >= 0) throw std::logic_error("QuitSignals: one at a time");
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::received);
    writeEnd.store(pipe_[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &former[i]) != 0) {
            const int error = errno;
            // Only handlers already replaced go back: when the third call fails, i is 2 and
            // entries 0 and 1 are restored.
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(kSignals[j], &former[j], nullptr);
            writeEnd.store(-1);
            ::close(pipe_[0]);
            ::close(pipe_[1]);
            throw std::system_error(error, std::generic_category());
        }
    }
}

QuitSignals::~QuitSignals() {
    // Handlers first, so that no later signal writes to a closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &former[i], nullptr);
    writeEnd.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::received() {
    unsigned char bytes[64];
    bool any = false;
    // Reads until the empty pipe gives -1, so SIGINT and SIGTERM arriving together make one quit.
    while (::read(pipe_[0], bytes, sizeof bytes) > 0)
        any = true;
    if (any && quit_) quit_();
}

} // namespace vorka::app
