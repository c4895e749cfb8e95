#include "PersistenceLayer/DatabaseManager.h"

#include "PersistenceLayer/SqlResources.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>

#include <map>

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

void DatabaseManager::open(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo::exists(file))
        return;
    m_database.open(file, DatabaseHelper::ReadOnly);
    try {
        m_database.setWorkLimit(m_workLimit);
        m_database.loadQueries(QStringLiteral(":/sql/compare_queries"));
        checkSchema();
    } catch (...) {
        m_database.close();
        throw;
    }
}

void DatabaseManager::checkSchema()
{
    static const char* const kTables[] = {"result", "device", "test"};
    std::map<std::string, std::string> typeOf; // lower-case name -> type
    std::string trigger;
    QSqlQuery& rows = m_database.execNamed(QStringLiteral("select_schema_objects"));
    while (rows.next()) {
        const std::string type = rows.value(0).toString().toStdString();
        const std::string name = rows.value(1).toString().toLower().toStdString();
        typeOf[name] = type;
        if (type == "trigger" && trigger.empty())
            trigger = name;
    }
    const QSqlError error = rows.lastError();
    rows.finish();
    if (error.isValid())
        throw DatabaseException("Could not read the compare database's schema", error);
    if (!trigger.empty())
        throw DatabaseException("The compare database holds a trigger: " + trigger, QSqlError());
    for (const char* table : kTables) {
        const auto it = typeOf.find(table);
        if (it == typeOf.end() || it->second != "table")
            throw DatabaseException(std::string("The compare database's \"") + table + "\" is not a table",
                                    QSqlError());
    }
}

std::vector<tfw::CompareResult> DatabaseManager::compareResults(const tfw::ResultItem& item,
                                                                const std::string& deviceFilter)
{
    QSqlQuery& statement = m_database.query(QStringLiteral("select_results_by_test"));
    statement.bindValue(0, DatabaseHelper::textValue(trimUnderscores(item.baseName())));
    statement.bindValue(1, DatabaseHelper::textValue(item.variantPostfix() == "_off" ? "off" : "on"));
    statement.bindValue(2, DatabaseHelper::textValue(trimUnderscores(item.resultPostfix())));
    statement.bindValue(3, DatabaseHelper::textValue(deviceFilter));
    return readCompareResults(m_database.exec(statement));
}

std::vector<tfw::CompareResult> DatabaseManager::duelResults(const std::string& api,
                                                             const std::string& deviceName)
{
    QSqlQuery& statement = m_database.query(QStringLiteral("select_results_by_device"));
    statement.bindValue(0, DatabaseHelper::textValue(api));
    statement.bindValue(1, DatabaseHelper::textValue(deviceName));
    return readCompareResults(m_database.exec(statement));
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
    const QSqlError error = rows.lastError();
    rows.finish();
    if (error.isValid())
        throw DatabaseException("Could not read the compare results", error);
    return list;
}
