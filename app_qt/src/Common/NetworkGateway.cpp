/*
 * Creates the gateway without a QObject parent, so no parent deletes it.
 */
#include "Common/NetworkGateway.h"

NetworkGateway::NetworkGateway() : QObject(nullptr) {}

NetworkGateway::~NetworkGateway() = default;
