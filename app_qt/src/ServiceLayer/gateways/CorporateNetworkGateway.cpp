/*
 * Answers the network interface with constants and empty bodies, so no call here starts any
 * traffic, keeps any state or emits a signal.
 */
#include "ServiceLayer/gateways/CorporateNetworkGateway.h"

CorporateNetworkGateway::CorporateNetworkGateway() = default;

CorporateNetworkGateway::~CorporateNetworkGateway() = default;

bool CorporateNetworkGateway::isConnected()
{
    // Independent of login and logout, which change nothing.
    return true;
}

std::string CorporateNetworkGateway::storedUserName()
{
    // Stays empty even after login, because that call discards its arguments.
    return std::string();
}

void CorporateNetworkGateway::cancelSynchronization() {}

void CorporateNetworkGateway::synchronizationProgress(float&, qint64&, qint64&) {}

void CorporateNetworkGateway::initialize(sysinf::Properties&, std::string&, std::string&, std::string&,
                                         std::string&, qint64& bytesToSynchronize)
{
    bytesToSynchronize = 0;
}

void CorporateNetworkGateway::synchronize() {}

void CorporateNetworkGateway::login(const std::string&, const std::string&) {}

void CorporateNetworkGateway::logout() {}

void CorporateNetworkGateway::registerUser(const std::string&, const std::string&, const std::string&) {}
