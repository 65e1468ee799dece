#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::log {

enum class Level { debug, info, warning, error };

// One line of the log. An empty subsystem marks a console print (the app's bracketed
// "[Tag] ..." lines and the API dumps); a subsystem marks a system-log line ("PacketTunnel",
// "VPNModule") with its category.
struct Record {
    Level level = Level::info;
    std::string subsystem;
    std::string category;
    std::string message;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

// Console prints to stdout; system-log lines to journald when a journal is there, else stderr.
// A program that a service starts gives its own name: its lines are journaled under it, console
// prints too (its stdout is the service's, whose name the journal would give them).
class SystemSink final : public Sink {
public:
    explicit SystemSink(std::string identifier = {});
    void write(const Record& record) override;

private:
    bool journal_;
    std::string identifier_;
};

// Keeps every record; for tests.
class MemorySink final : public Sink {
public:
    void write(const Record& record) override;
    std::vector<Record> records() const;
    std::string text() const; // all messages, one per line
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// The one log facade. Callers hold a Logger& (the shared one in production, their own in tests).
class Logger {
public:
    explicit Logger(std::shared_ptr<Sink> sink);
    // The process's log: kept for code nobody can hand a logger (exit paths, library callbacks).
    static Logger& shared();

    void setSink(std::shared_ptr<Sink> sink);
    void write(Level level, std::string_view subsystem, std::string_view category, std::string message);

    // A console print, as the app's bracketed lines and the API dumps are.
    void print(std::string message) { write(Level::info, {}, {}, std::move(message)); }

private:
    std::mutex mutex_;
    std::shared_ptr<Sink> sink_;
};

// A logger bound to its subsystem and category, named "subsystem.category" ("vpnd.provider"), so
// that a call site says only how important the line is and what it says.
class CategoryLogger {
public:
    CategoryLogger(Logger& logger, std::string_view name);

    void debug(std::string message) const {
        logger_->write(Level::debug, subsystem_, category_, std::move(message));
    }
    void info(std::string message) const {
        logger_->write(Level::info, subsystem_, category_, std::move(message));
    }
    void warning(std::string message) const {
        logger_->write(Level::warning, subsystem_, category_, std::move(message));
    }
    void error(std::string message) const {
        logger_->write(Level::error, subsystem_, category_, std::move(message));
    }

private:
    Logger* logger_;
    std::string subsystem_;
    std::string category_;
};

} // namespace vorka::log
