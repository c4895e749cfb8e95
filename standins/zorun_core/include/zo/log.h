#pragma once
// Process-wide logger with sinks. The library is shared, so the application
// and every plug-in it loads log into the same logger.

#include <zo/export.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zo {
namespace log {

enum Severity {
    kTrace = 1,
    kDetail = 2,
    kInfo = 3,
    kWarning = 4,
    kError = 5,
};

class ZO_API Message {
public:
    using Clock = std::chrono::system_clock;

    // Stamped with the time it is made, i.e. when it is logged.
    Message(int severity, std::string text) : Message(severity, std::move(text), Clock::now()) {}
    Message(int severity, std::string text, Clock::time_point time)
        : severity_(severity), text_(std::move(text)), time_(time)
    {
    }
    int severity() const { return severity_; }
    // The message text as it was logged.
    const std::string& full() const { return text_; }
    Clock::time_point time() const { return time_; }

private:
    int severity_;
    std::string text_;
    Clock::time_point time_;
};

// "T", "D", "I", "W", "E" for the severities 1 to 5, "?" for any other.
ZO_API char severityLetter(int severity);
// Local time as ISO 8601 with milliseconds and the offset from UTC, e.g.
// "2026-03-01T09:05:07.042+01:00".
ZO_API std::string isoTime(Message::Clock::time_point time);
// A log file's line of a message, without the final line feed: its time
// (isoTime), a blank, its severity letter, a blank and its text. Every
// further line of a text that spans lines starts the same way; a text that
// ends in a line feed keeps it.
ZO_API std::string stampedLine(const Message& message);

class ZO_API Sink {
public:
    virtual ~Sink();
    void setMinSeverity(int severity) { minSeverity_ = severity; }
    int minSeverity() const { return minSeverity_; }
    // Called with the logger's lock held, only for messages at or above the
    // sink's minimum severity.
    virtual void write(const Message& message) = 0;

private:
    int minSeverity_ = 1;
};

class ZO_API Logger {
public:
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Sinks are not owned; remove a sink before destroying it.
    void addSink(Sink* sink);
    void removeSink(Sink* sink);
    void write(int severity, const std::string& text);

    // The process-wide logger (null until installed). Installing null detaches.
    static void setTheGlobal(Logger* logger);
    static Logger* theGlobal();

    // Hands one message to the process-wide logger; dropped when none is set.
    // Returns whether a logger took it.
    static bool log(int severity, const std::string& text);
    static bool log(int severity, const char* text);

private:
    std::recursive_mutex mutex_;
    std::vector<Sink*> sinks_;
};

} // namespace log

// Writes "<severity letter> text" lines to standard output.
class ZO_API LogSinkPrintf : public log::Sink {
public:
    void write(const log::Message& message) override;
};

// The debugger channel: standard error on this platform, so on a terminal
// it is the one sink that prints; "<severity letter> text" lines.
class ZO_API LogSinkWindowsDebug : public log::Sink {
public:
    void write(const log::Message& message) override;
};

// Keeps every message in memory; used by tests to check exact log lines.
class ZO_API LogSinkCapture : public log::Sink {
public:
    void write(const log::Message& message) override;
    std::vector<log::Message> messages() const;
    std::vector<std::string> lines() const;           // texts only
    bool contains(const std::string& text) const;     // exact line
    bool containsPart(const std::string& part) const; // substring of a line
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<log::Message> messages_;
};

// Installs a capture sink on the process-wide logger for its lifetime
// (creating a logger when none is installed).
class ZO_API ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    LogSinkCapture& sink() { return sink_; }

private:
    LogSinkCapture sink_;
    log::Logger* owned_ = nullptr;
};

} // namespace zo
