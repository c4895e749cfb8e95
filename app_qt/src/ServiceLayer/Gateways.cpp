// Out-of-line destructors of the gateway interfaces and the small gateways of
// the service layer itself.

#include "ServiceLayer/CompareDataGateway.h"
#include "ServiceLayer/CorporateNetworkGateway.h"
#include "ServiceLayer/CrashReporter.h"
#include "ServiceLayer/NetworkGateway.h"
#include "ServiceLayer/NullCrashReporter.h"
#include "ServiceLayer/SystemInfoGateway.h"
#include "ServiceLayer/TestRunner.h"

TestRunner::~TestRunner() = default;
CompareDataGateway::~CompareDataGateway() = default;
SystemInfoGateway::~SystemInfoGateway() = default;
CrashReporter::~CrashReporter() = default;

NullCrashReporter::~NullCrashReporter() = default;
void NullCrashReporter::start() {}

// Without a parent, no QObject tree deletes the gateway, so its owner must.
NetworkGateway::NetworkGateway() : QObject(nullptr) {}
NetworkGateway::~NetworkGateway() = default;

CorporateNetworkGateway::CorporateNetworkGateway() = default;
CorporateNetworkGateway::~CorporateNetworkGateway() = default;

// Answers without asking any network, so a check through this gateway cannot report a lost
// connection.
bool CorporateNetworkGateway::isConnected()
{
    return true;
}
std::string CorporateNetworkGateway::storedUserName()
{
    return std::string();
}
void CorporateNetworkGateway::cancelSynchronization() {}
// Leaves all three arguments untouched, so the caller must initialise them before the call.
void CorporateNetworkGateway::synchronizationProgress(float&, qint64&, qint64&) {}

void CorporateNetworkGateway::initialize(sysinf::Properties&, std::string&, std::string&, std::string&,
                                         std::string&, qint64& bytesToSynchronize)
{
    // The only output written: 0 bytes means nothing to synchronise, while the properties and the
    // four strings keep the caller's values.
    bytesToSynchronize = 0;
}

// Returns at once without throwing, as do the three operations below; login and registerUser
// neither check nor keep what they are given.
void CorporateNetworkGateway::synchronize() {}
void CorporateNetworkGateway::login(const std::string&, const std::string&) {}
void CorporateNetworkGateway::logout() {}
void CorporateNetworkGateway::registerUser(const std::string&, const std::string&, const std::string&) {}
