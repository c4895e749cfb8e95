/*
 * Serves the stored sessions as list rows below a fixed first row for the best results. The
 * session list is shared with the update that brought it, not copied, and setSessions() resets the
 * model only for a list with other contents. Date texts are made when first read and then kept by
 * session id.
 */
#include "PresentationLayer/SessionHistoryModel.h"

#include "Widgets/Text/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <utility>

SessionHistoryModel::SessionHistoryModel(QObject* parent)
    : QAbstractListModel(parent), m_sessions(std::make_shared<const std::vector<tfw::Session>>())
{
}

int SessionHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1 + static_cast<int>(m_sessions->size());
}

QVariant SessionHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (index.row() == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return m_bestResultsText;
        case MinorRole:
            return QString();
        case SessionIdRole:
            return qint64(-1);
        default:
            return QVariant();
        }
    }
    // Row 0 has no session, so row 1 shows element 0.
    const tfw::Session& session = (*m_sessions)[static_cast<size_t>(index.row() - 1)];
    switch (role) {
    case Qt::DisplayRole:
        return dateText(session.sessionId());
    case MinorRole:
        return QString::fromStdString(session.configurationName());
    case MajorSamplesRole:
        // Made once, 12 times 7 = 84 texts: the days 22 to 28 bring every weekday in every month,
        // each with two-digit numbers.
        if (m_dateSamples.isEmpty()) {
            for (int month = 1; month <= 12; ++month)
                for (int day = 22; day <= 28; ++day)
                    m_dateSamples << timeText(QDateTime(QDate(2023, month, day), QTime(23, 58, 58)));
        }
        return m_dateSamples;
    case SessionIdRole:
        return qint64(session.sessionId());
    default:
        return QVariant();
    }
}

QString SessionHistoryModel::dateText(qint64 sessionId) const
{
    auto found = m_dates.constFind(sessionId);
    if (found == m_dates.constEnd())
        found = m_dates.insert(sessionId, timeText(QDateTime::fromMSecsSinceEpoch(sessionId)));
    return found.value();
}

bool SessionHistoryModel::setSessions(SharedSessions sessions)
{
    if (!sessions || sessions == m_sessions)
        return false;
    // Equal contents in another object: only the pointer is taken over, so views keep their
    // selection and the next call with this pointer ends at the check above.
    if (*sessions == *m_sessions) {
        m_sessions = std::move(sessions);
        return false;
    }
    beginResetModel();
    m_sessions = std::move(sessions);
    // Dates stay valid for other lists because they depend on the id alone.
    if (m_sessions->empty())
        m_dates.clear();
    endResetModel();
    return true;
}

void SessionHistoryModel::setBestResultsText(const QString& text)
{
    if (text == m_bestResultsText)
        return;
    m_bestResultsText = text;
    emit dataChanged(index(0), index(0));
}
