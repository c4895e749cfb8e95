// The factories of the test-execution gateways: the results database and test
// repository (TestDataGateway, and CorporateTestDataGateway in the offline
// edition) and the test runner over the plug-ins (TestFwGateway).

#include "ServiceLayer/ApplicationConfig.h"
#include "ServiceLayer/CommunityApplicationConfig.h"
#include "ServiceLayer/CorporateTestDataGateway.h"
#include "ServiceLayer/TestDataGateway.h"
#include "ServiceLayer/TestFwGateway.h"

std::unique_ptr<TestDataGateway> ApplicationConfig::createTestDataGateway()
{
    return std::make_unique<CorporateTestDataGateway>(this);
}

std::unique_ptr<TestRunner> ApplicationConfig::createTestRunner() { return std::make_unique<TestFwGateway>(); }

std::unique_ptr<TestDataGateway> CommunityApplicationConfig::createTestDataGateway()
{
    return std::make_unique<TestDataGateway>(this);
}
