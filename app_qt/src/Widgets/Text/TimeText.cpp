/*
 * Turns a moment into display text; a stamp is parsed first and then takes the same path, with a
 * dictionary text standing in when parsing fails.
 */
#include "Widgets/Text/TimeText.h"

#include "Widgets/Text/Translate.h"

#include <QLocale>

QString timeText(const QDateTime& time)
{
    return QLocale::system().toString(time.toLocalTime(), QLocale::LongFormat);
}

QString stampText(const QString& stamp)
{
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    return time.isValid() ? timeText(time) : translate(QStringLiteral("TimeUnknown"));
}
