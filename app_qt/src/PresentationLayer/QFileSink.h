#pragma once
// The log sink that writes the log file: every message it is handed becomes
// one line "<time> <severity letter> <text>" (zo::log::stampedLine: local ISO
// 8601 time with milliseconds and UTC offset) followed by one line-feed byte
// (no carriage return, no other framing), flushed at once, so the file is
// complete up to the last message at any moment. A message that itself ends
// in a line feed therefore leaves an empty line behind it.
//
// setFile opens the file write-only and truncating (binary), so every start
// that attaches it empties the file first; until it succeeds, writes have no
// effect. The sink takes no lock of its own: the process-wide logger hands it
// one message at a time (it calls its sinks under its own lock), which keeps
// the lines of several threads whole. The file closes when the sink is
// destroyed.

#include <zo/log.h>

#include <QFile>
#include <QString>

class QFileSink : public zo::log::Sink {
public:
    QFileSink();
    ~QFileSink() override;

    void write(const zo::log::Message& message) override;

    // Returns whether the file could be opened.
    bool setFile(const QString& path);

private:
    QFile m_file;
};
