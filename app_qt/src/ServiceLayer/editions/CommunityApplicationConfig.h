#pragma once
// The networked edition of the application configuration, the one that the
// program builds: it talks to the result service, keeps its data in the
// user's standard folders, reads the test descriptors from the compiled-in
// resources and never runs in window mode. Everything it does not override
// is ApplicationConfig's.

#include "ServiceLayer/config/ApplicationConfig.h"

class CommunityApplicationConfig : public ApplicationConfig {
public:
    CommunityApplicationConfig();
    ~CommunityApplicationConfig() override;

    // The whole resource ":/Certificates.pem"; empty while none is compiled in.
    std::string certificates() const override;
    // ":": descriptors are compiled-in resources (":/" + test id + ".json").
    std::string configPath() const override;
    // synchronizationPath + "/data".
    std::string dataPath() const override;
    // Always Qt's writable data location.
    std::string appDataPath() const override;
    bool isCorporate() const override;  // false
    bool isWindowMode() const override; // false, whatever the command line says

    // A CommunityNetworkGateway with this configuration.
    std::unique_ptr<NetworkGateway> createNetworkGateway() override;
    // A TestDataGateway with this configuration.
    std::unique_ptr<TestDataGateway> createTestDataGateway() override;
};
