#pragma once
// The offline edition's test-data gateway: everything TestDataGateway does,
// and every result group of a session is also written as a JSON file into a
// folder named after the session's start (CorporateResultFiles). A file that
// cannot be written is logged, never reported: the result stays stored in
// the database.

#include "ServiceLayer/testexec/CorporateResultFiles.h"
#include "ServiceLayer/testexec/TestDataGateway.h"

class CorporateTestDataGateway : public TestDataGateway {
public:
    explicit CorporateTestDataGateway(ApplicationConfig* config);
    ~CorporateTestDataGateway() override;

    // Stores the group, then writes its file (nothing for an empty group).
    void insertResult(tfw::Session& session, const tfw::ResultGroup& group) override;
    // Starts a new session folder (appDataPath + "/results/" + the current
    // local time), then stores the session.
    void insertSession(tfw::Session& session) override;

    // Empty until the first insertSession.
    QString sessionFolder() const { return m_files.sessionFolder(); }

private:
    CorporateResultFiles m_files;
};
