#pragma once
// The rows of the results tab's session history: row 0 "Best results" (its
// text given by the page), then one row per session in the list's order,
// its major text the session's start in local time (timeText), its minor
// text the configuration name. The model keeps the session list it is given
// (shared, never changed) and makes nothing per session: a date is formatted
// the first time its row is asked for it and kept for the session's id, so
// that only rows that are drawn are ever formatted, each once.
//
// setSessions resets the rows only when the sessions differ from those
// shown: the same list, or an equal one, changes nothing, so that the
// answer to every selection, which carries the sessions again, costs no
// more than comparing them. GUI thread only.

#include "ServiceLayer/testexec/TestRepository.h"
#include "Widgets/ResultsHistoryDelegate.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

class SessionHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MinorRole = ResultsHistoryDelegate::MinorRole,
        MajorSamplesRole = ResultsHistoryDelegate::MajorSamplesRole,
        // The session id of a session's row (qint64); -1 for "Best results".
        SessionIdRole = Qt::UserRole + 16,
    };

    explicit SessionHistoryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Returns whether the rows were reset.
    bool setSessions(SharedSessions sessions);
    void setBestResultsText(const QString& text);
    // The row of the update's selected session index (-1: "Best results").
    static int rowOfSession(int selectedSession) { return selectedSession < 0 ? 0 : selectedSession + 1; }
    // Dates formatted so far (each session's at most once).
    int formattedDates() const { return m_dates.size(); }

private:
    QString dateText(qint64 sessionId) const;

    SharedSessions m_sessions;
    QString m_bestResultsText;
    mutable QHash<qint64, QString> m_dates;
    // Dates in every month and on every weekday, for the rows' heights.
    mutable QStringList m_dateSamples;
};
