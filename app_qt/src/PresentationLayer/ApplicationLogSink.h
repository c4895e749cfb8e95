#pragma once
// The application's one sink on the process-wide logger: it hands each
// message first to the log file (QFileSink, once attached), then to the
// terminal (the debugger channel, standard error here). The file's line is
// thus written and flushed when the message is logged, before the terminal
// sees it: a terminal that takes its time (a window that scrolls slowly, a
// pipe that nobody reads) holds up only its own copy, and a crash or a kill
// loses no line that was logged before it. Until a file is attached, the
// terminal alone prints.
//
// The logger calls write under its own lock; attachFile may run on another
// thread meanwhile (a lock of the sink's own keeps the two apart).

#include "PresentationLayer/QFileSink.h"

#include <zo/log.h>

#include <QString>

#include <mutex>

class ApplicationLogSink : public zo::log::Sink {
public:
    // Opens the log file (write-only, truncated); returns whether it could
    // be opened. Without it, the file gets no line.
    bool attachFile(const QString& path);

    void write(const zo::log::Message& message) override;

private:
    std::mutex m_mutex;
    QFileSink m_file;
    zo::LogSinkWindowsDebug m_terminal;
};
