#pragma once
// The offline edition's result files: every result group of a session is also
// written as JSON text to <application data>/results/<session start>/<id>.json,
// named after the result id of the group's first result. Failures to write are
// logged, never reported: the result stays stored in the database.

#include <tfw/result.h>

#include <QDateTime>
#include <QString>

class CorporateResultFiles {
public:
    // The session folder: appDataPath + "/results/" + the time formatted
    // "yyyy_MM_dd_hh_mm_ss" (Latin digits, whatever the user's locale).
    void startSession(const QString& appDataPath, const QDateTime& startTime);
    // Empty until the first startSession.
    const QString& sessionFolder() const { return m_sessionFolder; }

    // Writes the group's JSON text (no indentation) into the session folder,
    // replacing an older file of the same name. Writes nothing and returns
    // false when the group has no result, no session was started, or the
    // first result id is not a plain file name (a name that could leave the
    // folder). Returns false when the file could not be written.
    bool write(const tfw::ResultGroup& group) const;

    // The file name for a result id: id + ".json"; empty when the id is empty
    // or holds a path separator or a NUL character.
    static QString fileNameFor(const std::string& resultId);

private:
    QString m_sessionFolder;
};
