// The factories of the test-execution gateways: the results database and test
// repository (TestDataGateway, and CorporateTestDataGateway in the offline
// edition) and the test runner over the plug-ins (TestFwGateway).
//
// Those gateways are not part of this library yet. Until they are, each
// factory refuses with an error instead of handing out an object that does
// not exist; replace the bodies below when the gateways join the build:
//   ApplicationConfig::createTestDataGateway           new CorporateTestDataGateway(this)
//   CommunityApplicationConfig::createTestDataGateway  new TestDataGateway(this)
//   ApplicationConfig::createTestRunner                new TestFwGateway

#include "Common/MessageKeys.h"
#include "ServiceLayer/ApplicationConfig.h"
#include "ServiceLayer/BenchmarkException.h"
#include "ServiceLayer/CommunityApplicationConfig.h"

namespace {

[[noreturn]] void missingGateway(const char* name)
{
    throw BenchmarkException(MessageKeys::InternalError,
                             std::string(name) + " is not available in this build.");
}

} // namespace

std::unique_ptr<TestDataGateway> ApplicationConfig::createTestDataGateway()
{
    missingGateway("The test-data gateway");
}

std::unique_ptr<TestRunner> ApplicationConfig::createTestRunner()
{
    missingGateway("The test runner");
}

std::unique_ptr<TestDataGateway> CommunityApplicationConfig::createTestDataGateway()
{
    missingGateway("The test-data gateway");
}
