#pragma once
// The worker's single door to the stored and compiled-in test data: the
// results database (sessions, results, test selections, server messages),
// the test repository built from the compiled-in test list ":/benchmark_tests.json"
// plus the stored state, and the test descriptors (the configuration folder
// first, then the compiled-in resource ":/" + test id + ".json").
//
// Created by the application configuration's factory and owned by the
// worker, which calls it on the worker thread only. Database failures pass to
// the caller as DatabaseException ("DatabaseError"). The virtual operations
// are declared in a fixed order, so that another edition can substitute a
// subclass; keep it.

#include "PersistenceLayer/LocalDatabase.h"
#include "ServiceLayer/testexec/TestRepository.h"

#include <tfw/descriptor.h>
#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QtGlobal>

#include <string>
#include <vector>

class ApplicationConfig;

class TestDataGateway {
public:
    // Keeps the configuration without owning it; opens nothing yet.
    explicit TestDataGateway(ApplicationConfig* config);
    TestDataGateway(const TestDataGateway&) = delete;
    TestDataGateway& operator=(const TestDataGateway&) = delete;

    virtual ~TestDataGateway();

    // Opens appDataPath + "/results.sqlite", creating or upgrading it.
    virtual void open();
    // Deletes all results and sessions.
    virtual void clearResults();
    // One row per result of the group under the session's id.
    virtual void insertResult(tfw::Session& session, const tfw::ResultGroup& group);
    // Stores or replaces the session row.
    virtual void insertSession(tfw::Session& session);
    virtual void setTestSelection(const std::string& testId, bool isSelected);
    // Whether a message with this timestamp was stored before; stores it in
    // any case.
    virtual bool storeServerMessage(const std::string& timestamp, const std::string& message);
    // The compiled-in test list with the stored sessions, best results and
    // test selections; no session selected. A stored selection of a test no
    // longer in the list is skipped.
    virtual TestRepository loadTestRepository();
    // The descriptor of the test: configPath + "/" + testId + ".json", or the
    // compiled-in ":/" + testId + ".json" when that is no file. A text that
    // does not parse gives what the reader filled before it stopped. Throws
    // BenchmarkException ("DatabaseError") when neither exists ("This build
    // has no descriptor of the test "<id>".") and for a test id that is not
    // a plain file name, and DatabaseException when the file cannot be read.
    virtual tfw::Descriptor loadDescriptor(const std::string& testId);
    // Newest first.
    virtual std::vector<tfw::Session> sessions();
    virtual std::vector<tfw::ResultGroup> sessionResults(qint64 sessionId);
    // The stored group with the highest score of every result id.
    virtual std::vector<tfw::ResultGroup> bestResults();

    // The compiled-in test list's resource path and its whole text (UTF-8).
    static const char* testListResource();
    static std::string compiledTestList();

protected:
    ApplicationConfig* config() const { return m_config; }
    LocalDatabase& database() { return m_database; }

private:
    ApplicationConfig* m_config;
    LocalDatabase m_database;
};
