#pragma once
// The text of a moment as the views show it: its local time in the system
// locale's long date and time format, so that a moment reads alike wherever
// it is shown (the results history's rows, the notice of a start with data
// that could not be updated).

#include <QDateTime>
#include <QString>

// Pure; any thread.
QString timeText(const QDateTime& time);

// An ISO 8601 stamp ("2026-03-04T05:06:07Z", the form of the synchronised
// folder's times) as timeText shows it; a stamp that does not read as one,
// an empty one included, gives the dictionary's "TimeUnknown". GUI thread
// only (it reads the dictionary).
QString stampText(const QString& stamp);
