#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vorka::app {

// SIGTERM, SIGINT and SIGHUP (a session's end, a shutdown, ^C) become the app's own quit: the
// handler only writes to a pipe, and `quit` runs on the event loop like the tray's Quit. One at a
// time in a process; the signals' former actions come back when it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Throws std::system_error when the pipe or a handler cannot be set up.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void received();

    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vorka::app
