/*
 * Carries log messages from any thread to the sinks of one process-wide logger, and supplies sinks
 * that print or collect them. The static log calls hold the install mutex, then write stamps the
 * message and takes the logger's own mutex while it offers it to each sink in turn. Sinks are held
 * as plain pointers that the logger does not delete, so each must be removed before it goes away.
 * ScopedLogCapture hooks a collecting sink into the global logger for its lifetime.
 */
#include <zo/log.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace zo {
namespace log {

namespace {
std::atomic<Logger*> g_logger{nullptr};
// Serialises delivery against installing or replacing the global logger.
std::recursive_mutex g_installMutex;
} // namespace

Sink::~Sink() = default;

Logger::Logger() = default;

// Withdraws this logger if it is the global one and leaves another in place. Taking the install
// mutex waits for a delivery under way through the static log calls.
Logger::~Logger()
{
    // A copy is needed because a failed exchange overwrites the expected value.
    Logger* self = this;
    std::lock_guard<std::recursive_mutex> lock(g_installMutex);
    g_logger.compare_exchange_strong(self, nullptr);
}

void Logger::addSink(Sink* sink)
{
    if (!sink)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A sink is listed once, so adding it twice does not deliver messages twice.
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
        sinks_.push_back(sink);
}

void Logger::removeSink(Sink* sink)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void Logger::write(int severity, const std::string& text)
{
    const Message message(severity, text);
    // The mutex is recursive, so a sink may log from within its own write without blocking itself.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Sink* sink : sinks_) {
        if (severity < sink->minSeverity())
            continue;
        try {
            sink->write(message);
        } catch (...) {
            // A sink that fails must not take the caller down.
        }
    }
}

void Logger::setTheGlobal(Logger* logger)
{
    std::lock_guard<std::recursive_mutex> lock(g_installMutex);
    g_logger.store(logger);
}

Logger* Logger::theGlobal()
{
    return g_logger.load();
}

bool Logger::log(int severity, const std::string& text)
{
    // Held until the write returns, so the logger cannot be replaced or finish its destructor
    // while in use.
    std::lock_guard<std::recursive_mutex> lock(g_installMutex);
    Logger* logger = g_logger.load();
    if (!logger)
        return false;
    logger->write(severity, text);
    return true;
}

bool Logger::log(int severity, const char* text)
{
    return log(severity, std::string(text ? text : ""));
}

char severityLetter(int severity)
{
    // Severities 1 to 5 index T, D, I, W and E directly; the first character only fills index 0.
    static const char letters[] = "?TDIWE";
    return (severity >= 1 && severity <= 5) ? letters[severity] : '?';
}

std::string isoTime(Message::Clock::time_point time)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    // Floor division, so that times before 1970 keep their milliseconds.
    long long seconds = sinceEpoch.count() / 1000;
    // At -1 ms the division gives 0 seconds and a remainder of -1, which become -1 second and 999
    // ms.
    int millis = static_cast<int>(sinceEpoch.count() % 1000);
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    // The sign is printed apart from the digits: -210 minutes gives "-03:30".
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absoluteOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                  offsetMinutes < 0 ? '-' : '+', absoluteOffset / 60, absoluteOffset % 60);
    return text;
}

std::string stampedLine(const Message& message)
{
    std::string prefix = isoTime(message.time());
    prefix += ' ';
    prefix += severityLetter(message.severity());
    prefix += ' ';
    const std::string& text = message.full();
    std::string line = prefix;
    for (size_t i = 0; i < text.size(); ++i) {
        line += text[i];
        // Each further line repeats the prefix, but a newline at the very end starts no empty
        // stamped line.
        if (text[i] == '\n' && i + 1 < text.size())
            line += prefix;
    }
    return line;
}

} // namespace log

void LogSinkPrintf::write(const log::Message& message)
{
    std::fprintf(stdout, "%c %s\n", log::severityLetter(message.severity()), message.full().c_str());
    // Flushed each time, so lines show at once even when output goes to a pipe or file.
    std::fflush(stdout);
}

void LogSinkWindowsDebug::write(const log::Message& message)
{
    std::fprintf(stderr, "%c %s\n", log::severityLetter(message.severity()), message.full().c_str());
}

void LogSinkCapture::write(const log::Message& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
}

std::vector<log::Message> LogSinkCapture::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> LogSinkCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(messages_.size());
    for (const auto& m : messages_)
        out.push_back(m.full());
    return out;
}

// Matches a whole message text; containsPart accepts a fragment.
bool LogSinkCapture::contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const log::Message& m) { return m.full() == text; });
}

bool LogSinkCapture::containsPart(const std::string& part) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const log::Message& m) { return m.full().find(part) != std::string::npos; });
}

void LogSinkCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

ScopedLogCapture::ScopedLogCapture()
{
    log::Logger* logger = log::Logger::theGlobal();
    if (!logger) {
        // Without a global logger one is made and owned here, so messages are captured either way.
        owned_ = new log::Logger;
        log::Logger::setTheGlobal(owned_);
        logger = owned_;
    }
    logger->addSink(&sink_);
}

ScopedLogCapture::~ScopedLogCapture()
{
    if (owned_) {
        // Uninstalled before deletion, so that no new log call can pick it up.
        log::Logger::setTheGlobal(nullptr);
        delete owned_;
    } else if (log::Logger* logger = log::Logger::theGlobal()) {
        logger->removeSink(&sink_);
    }
}

} // namespace zo
