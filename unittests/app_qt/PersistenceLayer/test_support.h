#pragma once
// Shared helpers of the persistence tests: a QCoreApplication for the SQL
// driver plug-in, temporary folders, plain SQL on a separate connection, and
// small result records.

#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <string>
#include <vector>

namespace testsupport {

// A temporary folder removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return (path() + "/").toStdString() + name; }

private:
    QTemporaryDir m_dir;
};

// Plain SQL on its own connection to a file, without the helper under test.
class RawSql {
public:
    explicit RawSql(const std::string& path);
    ~RawSql();
    RawSql(const RawSql&) = delete;
    RawSql& operator=(const RawSql&) = delete;

    // Runs each statement; fails the test on an error.
    void run(const std::vector<std::string>& statements);
    // The rows of a query, each row's columns as variants.
    std::vector<std::vector<QVariant>> rows(const std::string& query);
    QVariant scalar(const std::string& query);
    std::vector<std::string> tables();

private:
    QString m_name;
};

tfw::Result makeResult(const std::string& resultId, double score);
tfw::ResultGroup makeGroup(const std::string& configuration, const std::vector<tfw::Result>& results);
tfw::Session makeSession(qint64 id, const std::string& configurationName, bool finished = true);

} // namespace testsupport
