/*
 * Carries log records from callers to a replaceable sink. A logger builds the record and passes it
 * on; the system sink then picks the journal, stdout or stderr from the record's subsystem, its
 * own identifier and whether a journal was found. Only the sink pointer is guarded by the logger's
 * lock, so one sink may be called from several threads at once and has to cope with that itself.
 */
#include "platform/log/Log.h"

#include <cstdio>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace vorka::log {

namespace {
// Syslog priorities, as the journal expects them: the lower the number, the graver the line.
int priorityOf(Level level) {
    switch (level) {
    case Level::debug:
        return 7;
    case Level::info:
        return 6;
    case Level::warning:
        return 4;
    case Level::error:
        return 3;
    }
    return 6;
}
} // namespace

// The journal is looked for once, here; one that appears later is not noticed by this sink.
SystemSink::SystemSink(std::string identifier)
    : journal_(access("/run/systemd/journal/socket", W_OK) == 0), identifier_(std::move(identifier)) {}

void SystemSink::write(const Record& record) {
    if (journal_ && !identifier_.empty()) {
        // Console prints are journaled at debug priority whatever level the record has, and
        // without subsystem or category fields.
        if (record.subsystem.empty())
            sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priorityOf(Level::debug),
                            "SYSLOG_IDENTIFIER=%s", identifier_.c_str(), nullptr);
        else
            sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priorityOf(record.level),
                            "SUBSYSTEM=%s", record.subsystem.c_str(), "CATEGORY=%s", record.category.c_str(),
                            "SYSLOG_IDENTIFIER=%s", identifier_.c_str(), nullptr);
        return;
    }
    if (record.subsystem.empty()) {
        std::fprintf(stdout, "%s\n", record.message.c_str());
        // Stdout to a pipe or file is buffered in blocks, so without the flush a line could sit
        // unseen.
        std::fflush(stdout);
        return;
    }
    if (journal_) {
        sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priorityOf(record.level),
                        "SUBSYSTEM=%s", record.subsystem.c_str(), "CATEGORY=%s", record.category.c_str(),
                        nullptr);
        return;
    }
    std::fprintf(stderr, "[%s:%s] %s\n", record.subsystem.c_str(), record.category.c_str(),
                 record.message.c_str());
}

void MemorySink::write(const Record& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<Record> MemorySink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::string MemorySink::text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : records_)
        out += r.message + "\n";
    return out;
}

void MemorySink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

Logger::Logger(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}

Logger& Logger::shared() {
    static Logger logger(std::make_shared<SystemSink>());
    return logger;
}

void Logger::setSink(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void Logger::write(Level level, std::string_view subsystem, std::string_view category, std::string message) {
    std::shared_ptr<Sink> sink;
    {
        // The lock covers only the copy of the pointer. A slow sink holds up nobody else, and the
        // copy keeps a sink alive that setSink replaces during the write.
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink) sink->write(Record{level, std::string(subsystem), std::string(category), std::move(message)});
}

CategoryLogger::CategoryLogger(Logger& logger, std::string_view name) : logger_(&logger) {
    // Splits at the first dot: "vpnd.provider.http" gives "vpnd" and "provider.http". Without a
    // dot the whole name is the subsystem and the category stays empty. Only a pointer to the
    // logger is kept, so the logger must outlive this object.
    const auto dot = name.find('.');
    subsystem_ = name.substr(0, dot);
    if (dot != std::string_view::npos) category_ = name.substr(dot + 1);
}

} // namespace vorka::log
