/*
 * Joins the results database with the test data compiled into the program. Most operations pass
 * straight to the database, which has to be opened with open() first; the constructor only
 * registers the resources. loadTestRepository combines both sources into one repository, and
 * loadDescriptor lets a file in the configuration folder take precedence over the compiled-in
 * descriptor of the same test.
 */
#include "ServiceLayer/testexec/TestDataGateway.h"

#include "Common/MessageKeys.h"
#include "PersistenceLayer/DatabaseHelper.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "Common/BenchmarkException.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <mutex>
#include <stdexcept>
#include <utility>

// The compiled-in test list and descriptors live in a static library, whose
// resource registration the linker would drop unless something refers to it.
static void registerTestExecutionResources()
{
    // Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside a
    // namespace; that is why this wrapper stands outside the anonymous one below.
    Q_INIT_RESOURCE(testexec_resources);
}

namespace {

void initTestExecutionResources()
{
    // Reached from both the constructor and compiledTestList, possibly on different threads; the
    // flag makes the registration happen once.
    static std::once_flag once;
    std::call_once(once, registerTestExecutionResources);
}

// A test id names a file of the descriptor folder: it must not reach another
// folder or be a special name.
bool isPlainFileName(const std::string& name)
{
    // Length 3 includes the NUL in the search set. "../x" is refused for its slash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

TestDataGateway::TestDataGateway(ApplicationConfig* config) : m_config(config)
{
    initTestExecutionResources();
}

TestDataGateway::~TestDataGateway() = default;

const char* TestDataGateway::testListResource()
{
    return ":/benchmark_tests.json";
}

void TestDataGateway::open()
{
    m_database.open(m_config->appDataPath() + "/results.sqlite");
}

void TestDataGateway::clearResults()
{
    m_database.clear();
}

void TestDataGateway::insertResult(tfw::Session& session, const tfw::ResultGroup& group)
{
    m_database.insertResults(session, group);
}

void TestDataGateway::insertSession(tfw::Session& session)
{
    m_database.insertSession(session);
}

void TestDataGateway::setTestSelection(const std::string& testId, bool isSelected)
{
    m_database.setTestSelection(testId, isSelected);
}

bool TestDataGateway::storeServerMessage(const std::string& timestamp, const std::string& message)
{
    return m_database.storeServerMessage(timestamp, message);
}

std::string TestDataGateway::compiledTestList()
{
    // Needed here as well because this function is static and may run before any gateway has been
    // constructed.
    initTestExecutionResources();
    return DatabaseHelper::loadString(QString::fromLatin1(testListResource())).toStdString();
}

TestRepository TestDataGateway::loadTestRepository()
{
    TestRepository repository;
    // The test list goes in first, because the stored selections applied below are looked up by
    // test id.
    repository.loadTestList(compiledTestList());
    // -1 stands for no selected session.
    repository.selectSession(-1);
    repository.setSessions(sessions());
    repository.setBestResults(bestResults());
    // The selections are read outside the try, so a database failure here reaches the caller; only
    // a failure to apply a single selection is caught, and the loop goes on with the next one.
    for (const std::pair<std::string, bool>& selection : m_database.testSelections()) {
        try {
            repository.setTestSelection(selection.first, selection.second);
        } catch (const std::runtime_error&) {
            zo::log::Logger::log(
                zo::log::kDetail,
                zo::format::str("Stored selection of an unknown test skipped: %s", selection.first));
        }
    }
    return repository;
}

tfw::Descriptor TestDataGateway::loadDescriptor(const std::string& testId)
{
    // Checked before any path is built, since the id becomes part of both the file path and the
    // resource path.
    if (!isPlainFileName(testId)) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("Invalid test id for a descriptor: \"%s\"", testId));
        throw BenchmarkException(MessageKeys::DatabaseError,
                                 "Could not load descriptor: invalid test id \"" + testId + "\".");
    }
    QString path = QString::fromStdString(m_config->configPath() + "/" + testId + ".json");
    const QString resource = QString::fromStdString(":/" + testId + ".json");
    // isFile is false for a missing entry and also for a folder of that name; both fall back to
    // the resource. For the id "abc" the order is configPath + "/abc.json", then ":/abc.json".
    if (!QFileInfo(path).isFile()) {
        // The compiled-in resources are this build's own: no name of them
        // reaches a result or the log (a configuration folder among them
        // included).
        if (path != resource)
            zo::log::Logger::log(zo::log::kDetail,
                                 zo::format::str("Could not load descriptor \"%s\" trying from resource.",
                                                 path.toStdString()));
        path = resource;
        // Checked before loading so that a test without a descriptor gets its own message rather
        // than a general read error.
        if (!QFile::exists(path))
            throw BenchmarkException(MessageKeys::DatabaseError,
                                     "This build has no descriptor of the test \"" + testId + "\".");
    }
    const std::string text = DatabaseHelper::loadString(path).toStdString();
    tfw::Descriptor descriptor;
    descriptor.fromJsonString(text);
    return descriptor;
}

std::vector<tfw::Session> TestDataGateway::sessions()
{
    return m_database.sessions();
}

std::vector<tfw::ResultGroup> TestDataGateway::sessionResults(qint64 sessionId)
{
    return m_database.results(sessionId);
}

std::vector<tfw::ResultGroup> TestDataGateway::bestResults()
{
    return m_database.bestResults();
}
