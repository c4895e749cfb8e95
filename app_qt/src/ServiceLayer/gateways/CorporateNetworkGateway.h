#pragma once
// The offline edition's result-service gateway: always connected, nothing to
// synchronise, no remembered user; every operation succeeds at once.

#include "Common/NetworkGateway.h"

class CorporateNetworkGateway : public NetworkGateway {
    Q_OBJECT

public:
    CorporateNetworkGateway();
    ~CorporateNetworkGateway() override;

    bool isConnected() override;
    std::string storedUserName() override;
    void cancelSynchronization() override;
    // Leaves the three outputs as the caller set them.
    void synchronizationProgress(float& progress, qint64& bytesNeeded, qint64& bytesWritten) override;
    // Sets bytesToSynchronize to 0; the other outputs keep the caller's values.
    void initialize(sysinf::Properties& systemInfo, std::string& message, std::string& messageTimestamp,
                    std::string& deviceInfoMessage, std::string& deviceInfoMessageStamp,
                    qint64& bytesToSynchronize) override;
    void synchronize() override;
    void login(const std::string& userName, const std::string& password) override;
    void logout() override;
    void registerUser(const std::string& email, const std::string& userName,
                      const std::string& password) override;
};
