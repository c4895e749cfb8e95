// The corporate edition's gateways, created by the configuration's factories;
// the community edition overrides them in CommunityApplicationConfig.
#include "ServiceLayer/config/ApplicationConfig.h"

#include "PersistenceLayer/DatabaseManager.h"
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"
#include "ServiceLayer/gateways/CorporateNetworkGateway.h"
#include "ServiceLayer/gateways/NullCrashReporter.h"
#include "ServiceLayer/testexec/CorporateTestDataGateway.h"
#include "ServiceLayer/testexec/TestFwGateway.h"

// CommunityApplicationConfig does not override this factory, so the networked edition gets the
// NullCrashReporter too.
std::unique_ptr<CrashReporter> ApplicationConfig::createCrashReporter()
{
    return std::make_unique<NullCrashReporter>();
}

std::unique_ptr<SystemInfoGateway> ApplicationConfig::createSystemInfoGateway()
{
    return std::make_unique<ConcreteSystemInfoGateway>(this);
}

// Unlike the override in the community edition, this gateway is given no configuration, so it
// cannot ask for folders or identity texts through one.
std::unique_ptr<NetworkGateway> ApplicationConfig::createNetworkGateway()
{
    return std::make_unique<CorporateNetworkGateway>();
}

std::unique_ptr<TestDataGateway> ApplicationConfig::createTestDataGateway()
{
    return std::make_unique<CorporateTestDataGateway>(this);
}

// DatabaseManager stands behind the CompareDataGateway interface in both editions, as the
// community configuration leaves this factory alone; a change here affects both.
std::unique_ptr<CompareDataGateway> ApplicationConfig::createCompareDataGateway()
{
    return std::make_unique<DatabaseManager>();
}

std::unique_ptr<TestRunner> ApplicationConfig::createTestRunner()
{
    return std::make_unique<TestFwGateway>();
}
