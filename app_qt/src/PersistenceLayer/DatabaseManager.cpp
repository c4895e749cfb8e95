#include "PersistenceLayer/DatabaseManager.h"

#include "PersistenceLayer/SqlResources.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>

#include <map>

namespace {

// Ends the reading of a statement's rows; throws when a row could not be read
// (the work limit reached, a damaged page).
void finishRows(QSqlQuery& rows, const std::string& what)
{
    const QSqlError error = rows.lastError();
    rows.finish();
    if (error.isValid())
        throw DatabaseException(what, error);
}

// A name from the file's schema, cut for an error text.
std::string shortName(const QVariant& name)
{
    return name.toString().left(DatabaseManager::kMaxTextBytes).toStdString();
}

} // namespace

std::string trimUnderscores(const std::string& text)
{
    std::string result = text;
    if (!result.empty() && result.front() == '_')
        result.erase(0, 1);
    if (!result.empty() && result.back() == '_')
        result.pop_back();
    return result;
}

DatabaseManager::DatabaseManager(long long workLimit) : m_workLimit(workLimit)
{
    initPersistenceSqlResources();
}

DatabaseManager::~DatabaseManager() = default;

template <typename Step> auto DatabaseManager::namingFile(const Step& step) -> decltype(step())
{
    try {
        return step();
    } catch (const DatabaseException& e) {
        if (m_path.empty())
            throw;
        throw DatabaseException(m_path, e);
    }
}

void DatabaseManager::open(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists())
        return;
    m_path = path;
    namingFile([&] {
        // SQLite reads the whole schema before the first statement, and its
        // time grows faster than the number of schema objects: the file's
        // size bounds that work before SQLite sees the file.
        if (info.size() > kMaxFileBytes)
            throw DatabaseException("the compare database is " + std::to_string(info.size()) +
                                        " bytes, above the bound of " + std::to_string(kMaxFileBytes) +
                                        " bytes",
                                    QSqlError());
        m_database.openUntrusted(file, kMaxValueBytes);
        try {
            m_database.setWorkLimit(m_workLimit);
            m_database.loadQueries(QStringLiteral(":/sql/compare_queries"));
            checkSchema();
        } catch (...) {
            m_database.close();
            throw;
        }
    });
}

void DatabaseManager::checkSchema()
{
    static const char* const kTables[] = {"result", "device", "test"};
    // Each table's lower-case name -> "table", "view", "virtual" or "shadow".
    std::map<std::string, std::string> typeOf;
    std::string trigger;
    QSqlQuery& rows = m_database.execNamed(QStringLiteral("select_schema_objects"));
    while (rows.next()) {
        const std::string type = rows.value(0).toString().toStdString();
        if (type == "trigger") {
            if (trigger.empty())
                trigger = shortName(rows.value(1));
            continue;
        }
        // The statement reads the three tables alone.
        typeOf[rows.value(1).toString().toLower().toStdString()] = type;
    }
    finishRows(rows, "could not read the compare database's schema");
    if (!trigger.empty())
        throw DatabaseException("the compare database holds a trigger: " + trigger, QSqlError());
    for (const char* table : kTables) {
        const auto it = typeOf.find(table);
        if (it == typeOf.end() || it->second != "table")
            throw DatabaseException(std::string("the compare database's \"") + table + "\" is not a table",
                                    QSqlError());
    }

    // A generated column computes its value on every read, from an expression
    // of the file's choosing; a hidden one belongs to a virtual table. A
    // default is the value of the column in every row written before the
    // column was added.
    for (const char* table : kTables) {
        QSqlQuery& columns = m_database.query(QStringLiteral("select_table_columns"));
        columns.bindValue(0, DatabaseHelper::textValue(table));
        m_database.exec(columns);
        std::string computed;
        std::string defaulted;
        while (columns.next()) {
            if (columns.value(1).toInt() != 0 && computed.empty())
                computed = shortName(columns.value(0));
            if (columns.value(2).toLongLong() > kMaxTextBytes && defaulted.empty())
                defaulted = shortName(columns.value(0));
        }
        finishRows(columns, "could not read the compare database's columns");
        const std::string prefix = std::string("the compare database's \"") + table + "\" has ";
        if (!computed.empty())
            throw DatabaseException(prefix + "the generated or hidden column \"" + computed + "\"",
                                    QSqlError());
        if (!defaulted.empty())
            throw DatabaseException(prefix + "the column \"" + defaulted + "\" with a default longer than " +
                                        std::to_string(kMaxTextBytes) + " bytes",
                                    QSqlError());
    }

    // Each of these texts is read once here rather than once per result row.
    QSqlQuery& overlong = m_database.query(QStringLiteral("select_overlong_texts"));
    overlong.bindValue(0, kMaxTextBytes);
    m_database.exec(overlong);
    std::string table;
    long long row = 0;
    if (overlong.next()) {
        table = overlong.value(0).toString().toStdString();
        row = overlong.value(1).toLongLong();
    }
    finishRows(overlong, "could not read the compare database's texts");
    if (!table.empty())
        throw DatabaseException("the compare database's \"" + table + "\" row " + std::to_string(row) +
                                    " holds a value that is no text of at most " +
                                    std::to_string(kMaxTextBytes) + " bytes",
                                QSqlError());
}

std::vector<tfw::CompareResult> DatabaseManager::compareResults(const tfw::ResultItem& item,
                                                                const std::string& deviceFilter)
{
    return namingFile([&] {
        QSqlQuery& statement = m_database.query(QStringLiteral("select_results_by_test"));
        // No device name holds more bytes, and LIKE matches a text only in
        // one of the same length (it folds ASCII letters alone).
        if (deviceFilter.size() > std::size_t(kMaxTextBytes))
            return std::vector<tfw::CompareResult>();
        int next = bindTextBounds(statement);
        statement.bindValue(next++, DatabaseHelper::textValue(trimUnderscores(item.baseName())));
        statement.bindValue(next++,
                            DatabaseHelper::textValue(item.variantPostfix() == "_off" ? "off" : "on"));
        statement.bindValue(next++, DatabaseHelper::textValue(trimUnderscores(item.resultPostfix())));
        statement.bindValue(next++, DatabaseHelper::textValue(deviceFilter));
        statement.bindValue(next, kMaxRows + 1);
        return readCompareResults(m_database.exec(statement));
    });
}

std::vector<tfw::CompareResult> DatabaseManager::duelResults(const std::string& api,
                                                             const std::string& deviceName)
{
    return namingFile([&] {
        QSqlQuery& statement = m_database.query(QStringLiteral("select_results_by_device"));
        int next = bindTextBounds(statement);
        statement.bindValue(next++, DatabaseHelper::textValue(api));
        statement.bindValue(next++, DatabaseHelper::textValue(deviceName));
        statement.bindValue(next, kMaxRows + 1);
        return readCompareResults(m_database.exec(statement));
    });
}

int DatabaseManager::bindTextBounds(QSqlQuery& statement)
{
    // The lengths of api, test_base, variant and sub_type.
    const int kTexts = 4;
    for (int i = 0; i < kTexts; ++i)
        statement.bindValue(i, kMaxTextBytes);
    return kTexts;
}

std::vector<tfw::CompareResult> DatabaseManager::readCompareResults(QSqlQuery& rows)
{
    const QSqlRecord record = rows.record();
    const int api = record.indexOf(QStringLiteral("api"));
    const int testBase = record.indexOf(QStringLiteral("test_base"));
    const int variant = record.indexOf(QStringLiteral("variant"));
    const int subType = record.indexOf(QStringLiteral("sub_type"));
    const int name = record.indexOf(QStringLiteral("name"));
    const int image = record.indexOf(QStringLiteral("image"));
    const int score = record.indexOf(QStringLiteral("score"));
    const int fps = record.indexOf(QStringLiteral("fps"));

    std::vector<tfw::CompareResult> list;
    while (rows.next()) {
        if (list.size() == std::size_t(kMaxRows)) {
            rows.finish();
            throw DatabaseException("the compare database answers more than " + std::to_string(kMaxRows) +
                                        " rows to one query",
                                    QSqlError());
        }
        tfw::CompareResult row;
        row.setApi(rows.value(api).toString().toStdString());
        row.setTestBase(rows.value(testBase).toString().toStdString());
        row.setVariant(rows.value(variant).toString().toStdString());
        row.setSubType(rows.value(subType).toString().toStdString());
        row.setDeviceName(rows.value(name).toString().toStdString());
        row.setDeviceImage(rows.value(image).toString().toStdString());
        row.setScore(rows.value(score).toDouble());
        row.setFps(rows.value(fps).toDouble());
        list.push_back(row);
    }
    // A row that cannot be read (the work limit reached) fails the whole query.
    finishRows(rows, "could not read the compare results");
    return list;
}
