/*
 * Replaces the parts of the configuration in which the networked edition differs. Since the base
 * class reads derived values through virtual calls, a getter that is not overridden follows along:
 * logFilePath() lands in the folder that appDataPath() returns here.
 */
#include "ServiceLayer/editions/CommunityApplicationConfig.h"

#include "ServiceLayer/gateways/CommunityNetworkGateway.h"
#include "ServiceLayer/testexec/TestDataGateway.h"

#include <QByteArray>
#include <QFile>

CommunityApplicationConfig::CommunityApplicationConfig() = default;

CommunityApplicationConfig::~CommunityApplicationConfig() = default;

std::string CommunityApplicationConfig::certificates() const
{
    QFile file(":/Certificates.pem");
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // If the resource cannot be opened, bytes is still empty and the result is an empty string,
    // not an error.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string CommunityApplicationConfig::configPath() const
{
    return ":";
}

std::string CommunityApplicationConfig::dataPath() const
{
    // Lies below the folder that CommunityNetworkGateway synchronises, so the tests read the
    // downloaded files.
    return synchronizationPath() + "/data";
}

std::string CommunityApplicationConfig::appDataPath() const
{
    return standardDataLocation();
}

bool CommunityApplicationConfig::isCorporate() const
{
    return false;
}

bool CommunityApplicationConfig::isWindowMode() const
{
    return false;
}

std::unique_ptr<NetworkGateway> CommunityApplicationConfig::createNetworkGateway()
{
    return std::make_unique<CommunityNetworkGateway>(this);
}

std::unique_ptr<TestDataGateway> CommunityApplicationConfig::createTestDataGateway()
{
    return std::make_unique<TestDataGateway>(this);
}
