/*
 * Filters and forwards Qt's messages: messageHandler asks messageSeverity for a level and stops at
 * 0, so mapping a type to 0 is what silences it.
 */
#include "PresentationLayer/MessageHandler.h"

#include <zo/format.h>
#include <zo/log.h>

int messageSeverity(QtMsgType type, bool debugConfiguration)
{
    switch (type) {
    case QtDebugMsg:
        return debugConfiguration ? zo::log::kDetail : 0;
    case QtWarningMsg:
        return zo::log::kWarning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return zo::log::kError;
    default:
        return 0;
    }
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context);
    if (message == QLatin1String("QObject::~QObject: Timers cannot be stopped from another thread"))
        return;
#ifndef QCL_DEBUG_CONFIGURATION
    const bool debugConfiguration = false;
#else
    const bool debugConfiguration = true;
#endif
    const int severity = messageSeverity(type, debugConfiguration);
    if (severity == 0)
        return;
    // The text is an argument to "%s" rather than the format itself, so percent signs in it are
    // not read as directives.
    zo::log::Logger::log(severity, zo::format::str("%s", message.toUtf8().toStdString()));
}
