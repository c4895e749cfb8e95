#include "PersistenceLayer/DatabaseManager.h"

#include "PersistenceLayer/SqlResources.h"
#include "PersistenceLayer/SqliteFileHead.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>

#include <set>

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

const char* const kTables[] = {"result", "device", "test"};

// Whether the name is one of the three tables' (SQLite's names ignore the
// case of ASCII letters).
bool isTableName(const QString& name)
{
    for (const char* table : kTables)
        if (name.compare(QLatin1String(table), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void refuse(const std::string& what)
{
    throw DatabaseException(what, QSqlError());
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

SqliteLimits DatabaseManager::queryLimits()
{
    SqliteLimits limits;
    limits.length = kMaxValueBytes;
    limits.sqlLength = kMaxStatementBytes;
    limits.columns = kMaxColumns;
    limits.expressionDepth = kMaxExpressionDepth;
    limits.compoundSelects = kMaxCompoundSelects;
    limits.programOps = kMaxProgramOps;
    limits.functionArgs = kMaxFunctionArgs;
    limits.attached = kMaxAttached;
    limits.likePatternBytes = kMaxLikePatternBytes;
    limits.variables = kMaxVariables;
    limits.triggerDepth = kMaxTriggerDepth;
    limits.workerThreads = kMaxWorkerThreads;
    return limits;
}

SqliteLimits DatabaseManager::checkingLimits()
{
    SqliteLimits limits = queryLimits();
    limits.length = int(kMaxFileBytes);
    return limits;
}

void DatabaseManager::open(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists())
        return;
    m_path = path;
    namingFile([&] {
        if (info.size() > kMaxFileBytes)
            refuse("the compare database is " + std::to_string(info.size()) + " bytes, above the bound of " +
                   std::to_string(kMaxFileBytes) + " bytes");
        checkFileHead(file);
        m_database.openUntrusted(file, checkingLimits());
        try {
            m_database.setWorkLimit(m_workLimit);
            m_database.readSchema();
            // Nothing of the first folder resolves a name of the schema.
            m_database.loadQueries(QStringLiteral(":/sql/compare_schema"));
            checkSchemaRows();
            checkColumns();
            m_database.loadQueries(QStringLiteral(":/sql/compare_queries"));
            checkTexts();
            m_database.setLimits(queryLimits());
        } catch (...) {
            m_database.close();
            throw;
        }
    });
}

void DatabaseManager::checkFileHead(const QString& file)
{
    QFile reader(file);
    if (!reader.open(QIODevice::ReadOnly))
        refuse("could not read the compare database");
    const SqliteFileHead head = readSqliteFileHead(reader.read(SqliteFileHead::kBytes));
    if (!head.isSqlite)
        refuse("the compare database is no SQLite file");
    if (!head.rollbackJournal)
        refuse("the compare database is no SQLite file in rollback-journal mode");
    if (!head.schemaOnFirstPage || head.schemaRows > kMaxSchemaRows)
        refuse("the compare database's schema has more than " + std::to_string(kMaxSchemaRows) +
               " rows or more than its first page");
}

void DatabaseManager::checkSchemaRows()
{
    // Read as a table's rows, which resolves no name of the schema. SQLite
    // made an object of each row from its statement, after checking that the
    // statement's name and kind are the row's; the statement must start as
    // SQLite writes a plain table or an index. An index row without a
    // statement is one SQLite made for a UNIQUE or PRIMARY KEY constraint.
    QSqlQuery& rows = m_database.execNamed(QStringLiteral("select_schema_rows"));
    std::set<std::string> tables;
    std::string problem;
    while (problem.empty() && rows.next()) {
        const QString type = rows.value(0).toString();
        const QString name = rows.value(1).toString();
        const QString start = rows.value(3).toString();
        if (type == QLatin1String("table") && isTableName(name)) {
            if (start.startsWith(QLatin1String("CREATE TABLE ")))
                tables.insert(name.toLower().toStdString());
            else
                problem = "the compare database's \"" + shortName(name) + "\" is no plain table";
        } else if (type != QLatin1String("index") || !isTableName(rows.value(2).toString()) ||
                   !(start.isEmpty() || start.startsWith(QLatin1String("CREATE INDEX ")) ||
                     start.startsWith(QLatin1String("CREATE UNIQUE INDEX ")))) {
            problem = "the compare database holds the " + shortName(type) + " \"" + shortName(name) +
                      "\", which is none of its tables \"result\", \"device\", \"test\" nor an index on them";
        }
    }
    finishRows(rows, "could not read the compare database's schema");
    if (!problem.empty())
        refuse(problem);
    for (const char* table : kTables)
        if (tables.count(table) == 0)
            refuse(std::string("the compare database has no table \"") + table + "\"");
}

void DatabaseManager::checkColumns()
{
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
            refuse(prefix + "the generated or hidden column \"" + computed + "\"");
        if (!defaulted.empty())
            refuse(prefix + "the column \"" + defaulted + "\" with a default longer than " +
                   std::to_string(kMaxTextBytes) + " bytes");
    }
}

void DatabaseManager::checkTexts()
{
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
        refuse("the compare database's \"" + table + "\" row " + std::to_string(row) +
               " holds a value that is no text of at most " + std::to_string(kMaxTextBytes) + " bytes");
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
