/*
 * Turns result groups into JSON files, one folder per session. startSession only composes the
 * folder path; write creates the folder on disk when the first group arrives, so a session without
 * results leaves none behind. write takes the file name from fileNameFor, whose empty answer means
 * the id is refused.
 */
#include "ServiceLayer/testexec/CorporateResultFiles.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QDir>
#include <QFile>
#include <QLocale>

void CorporateResultFiles::startSession(const QString& appDataPath, const QDateTime& startTime)
{
    // A start at 14:07:09 on 5 March 2024 gives "/results/2024_03_05_14_07_09", so folder names
    // sort by time.
    m_sessionFolder = appDataPath + QStringLiteral("/results/") +
                      QLocale::c().toString(startTime, QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
}

QString CorporateResultFiles::fileNameFor(const std::string& resultId)
{
    // The explicit length 3 keeps the NUL in the search set; without it the string would end
    // before the NUL. "a/b" gives an empty name, "ab" gives "ab.json".
    if (resultId.empty() || resultId.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return QString();
    return QString::fromStdString(resultId) + QStringLiteral(".json");
}

bool CorporateResultFiles::write(const tfw::ResultGroup& group) const
{
    if (group.results().empty() || m_sessionFolder.isEmpty())
        return false;
    const std::string& resultId = group.results().front().resultId();
    const QString fileName = fileNameFor(resultId);
    if (fileName.isEmpty()) {
        zo::log::Logger::log(
            zo::log::kWarning,
            zo::format::str("Result file not written, unusable result id: \"%s\"", resultId));
        return false;
    }

    // The result is not checked here: without the folder, the open below fails and logs the
    // reason.
    QDir().mkpath(m_sessionFolder);
    QFile file(m_sessionFolder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        zo::log::Logger::log(zo::log::kWarning, zo::format::str("Result file not written: %s (%s)",
                                                                file.fileName().toStdString(),
                                                                file.errorString().toStdString()));
        return false;
    }
    const std::string text = group.toJsonString(false);
    const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    // Checked after close because buffered bytes may reach the disk only then, so a full disk can
    // show up as a file error although write accepted every byte.
    if (written != static_cast<qint64>(text.size()) || file.error() != QFileDevice::NoError) {
        zo::log::Logger::log(zo::log::kWarning, zo::format::str("Result file not written completely: %s",
                                                                file.fileName().toStdString()));
        return false;
    }
    return true;
}
