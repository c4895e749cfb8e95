#pragma once
// Gateway to the result service and the synchronised data folder. After the
// virtual operations of QObject its own operations follow in a fixed order.
// isConnected, synchronizationProgress and cancelSynchronization are called
// from the GUI thread while the worker may be inside another operation.

#include <QObject>
#include <QtGlobal>

#include <string>

namespace sysinf {
class Properties;
} // namespace sysinf

class NetworkGateway : public QObject {
    Q_OBJECT

public:
    NetworkGateway();
    ~NetworkGateway() override;

    virtual bool isConnected() = 0;
    // The remembered user name; empty when no user is remembered.
    virtual std::string storedUserName() = 0;
    virtual void cancelSynchronization() = 0;
    virtual void synchronizationProgress(float& progress, qint64& bytesNeeded, qint64& bytesWritten) = 0;
    // Handshake with the service. The implementation may merge the service's
    // reply into the system information.
    virtual void initialize(sysinf::Properties& systemInfo, std::string& message,
                            std::string& messageTimestamp, std::string& deviceInfoMessage,
                            std::string& deviceInfoMessageStamp, qint64& bytesToSynchronize) = 0;
    virtual void synchronize() = 0;
    virtual void login(const std::string& userName, const std::string& password) = 0;
    virtual void logout() = 0;
    virtual void registerUser(const std::string& email, const std::string& userName,
                              const std::string& password) = 0;

signals:
    // The step the gateway is in; emitted on the worker thread.
    void updateInitMessage(std::string message);
    // initialize found no source to update the data from and goes on with
    // the data it has; emitted on the worker thread, at most once per start.
    // keptAt is when the synchronisation of that data completed, as UTC
    // "YYYY-MM-DDTHH:MM:SSZ"; empty when unknown.
    void dataNotUpdated(std::string keptAt);
};
