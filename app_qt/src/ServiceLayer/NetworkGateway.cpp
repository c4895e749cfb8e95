/*
 * Constructs the network gateway base as a QObject without a parent.
 */
#include "ServiceLayer/NetworkGateway.h"

NetworkGateway::NetworkGateway() : QObject(nullptr) {}

NetworkGateway::~NetworkGateway() = default;
