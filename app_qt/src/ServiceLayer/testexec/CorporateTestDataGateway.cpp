/*
 * Adds files to the base gateway's storage: inserting a session fixes the folder that later result
 * groups are written to.
 */
#include "ServiceLayer/testexec/CorporateTestDataGateway.h"

#include "ServiceLayer/config/ApplicationConfig.h"

#include <QDateTime>

CorporateTestDataGateway::CorporateTestDataGateway(ApplicationConfig* config) : TestDataGateway(config) {}

CorporateTestDataGateway::~CorporateTestDataGateway() = default;

void CorporateTestDataGateway::insertSession(tfw::Session& session)
{
    m_files.startSession(QString::fromStdString(config()->appDataPath()), QDateTime::currentDateTime());
    TestDataGateway::insertSession(session);
}

void CorporateTestDataGateway::insertResult(tfw::Session& session, const tfw::ResultGroup& group)
{
    // The database comes first: if it throws, no file is written for the group.
    TestDataGateway::insertResult(session, group);
    m_files.write(group);
}
