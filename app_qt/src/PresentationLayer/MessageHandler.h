#pragma once
// Routes Qt's own diagnostic messages into the process-wide log, installed
// with qInstallMessageHandler once the log file is attached. The context of a
// message (file, line, function) is not used.
//
// The warning "QObject::~QObject: Timers cannot be stopped from another
// thread" is dropped. Every other message is logged as its UTF-8 text at the
// severity messageSeverity gives for this build's configuration; a type
// without severity is not logged. A fatal message is logged, and Qt then ends
// the process as it always does.

#include <QString>
#include <QtGlobal>

// The log severity of a Qt message type, 0 for "not logged":
//   debug     2 in the debug configuration, not logged in the release one
//   warning   4
//   critical  5
//   fatal     5
//   info      not logged
int messageSeverity(QtMsgType type, bool debugConfiguration);

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
