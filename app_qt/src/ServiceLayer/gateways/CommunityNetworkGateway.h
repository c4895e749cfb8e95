#pragma once
// The networked edition's result-service gateway: the handshake with the
// result service (server message and synchronisation sources), the device
// information sent and the service's reply merged into the store, the
// remembered user, log-in, log-out and sign-up, and the synchronised data
// folder (first source whose manifest can be read, texture-format tags of the
// machine's OpenGL version, bytes to download, download). Every failure is a
// BenchmarkException whose message key names the dialog to show.
//
// The service's two messages (the handshake's and the one in its reply to
// the device information) leave initialize within kMaxServerMessageBytes
// bytes: a longer one keeps its first characters whole (cut on a UTF-8
// character boundary) followed by kServerMessageCutMark, so that what is
// stored and shown is visibly not the whole message.
//
// When no source delivers a manifest, the folder is checked against the
// manifest that its last complete synchronisation kept: when every file
// matches, initialize reports nothing to download and emits dataNotUpdated
// once, with the time that manifest was kept; without such a manifest, or with a file that differs, it fails
// with "SyncErrorDialog" and advice (the network connection, the data server).
//
// Threads: initialize, synchronize, login, registerUser and storedUserName run
// on the worker; isConnected, synchronizationProgress, cancelSynchronization
// (and logout at shut-down) may run on the GUI thread meanwhile. The mutex
// guards the client pointer and the synchronisation object; it is never held
// during a network call, so a download can be watched and cancelled.

#include "Common/NetworkGateway.h"

#include <QMutex>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ApplicationConfig;

namespace syncdir {
class SyncDir;
} // namespace syncdir

namespace wirebox {
class Services;
} // namespace wirebox

class CommunityNetworkGateway : public NetworkGateway {
    Q_OBJECT

public:
    // Bytes of a server message, the mark included. The project's settings
    // send an empty message.
    static constexpr std::size_t kMaxServerMessageBytes = 4096;
    static constexpr const char* kServerMessageCutMark = "\n[message cut]";

    // The configuration is not owned and outlives the gateway.
    explicit CommunityNetworkGateway(ApplicationConfig* config);
    ~CommunityNetworkGateway() override;

    // Always true, without network access.
    bool isConnected() override;
    // Empty until initialize has reached its synchronisation sources.
    std::string storedUserName() override;
    void cancelSynchronization() override;
    // Leaves the outputs as they are until there is a synchronisation object.
    void synchronizationProgress(float& progress, qint64& bytesNeeded, qint64& bytesWritten) override;
    // Emits updateInitMessage("ConnectingToServer") and, before the sources are
    // tried, updateInitMessage("SyncronizingChecksum").
    void initialize(sysinf::Properties& systemInfo, std::string& message, std::string& messageTimestamp,
                    std::string& deviceInfoMessage, std::string& deviceInfoMessageStamp,
                    qint64& bytesToSynchronize) override;
    void synchronize() override;
    void login(const std::string& userName, const std::string& password) override;
    void logout() override;
    void registerUser(const std::string& email, const std::string& userName,
                      const std::string& password) override;

private:
    wirebox::Services* client();
    // Holds created (which may be null) in place of the last data folder
    // object, so that progress and cancel reach it, and gives it the texture
    // tags. Throws "SyncErrorDialog" when it is null.
    syncdir::SyncDir* holdSyncDir(std::unique_ptr<syncdir::SyncDir> created,
                                  const std::vector<std::string>& tags);
    // Starts with the data of the last complete synchronisation (see above).
    void startWithKeptData(const std::string& target, const std::vector<std::string>& tags);

    ApplicationConfig* m_config;
    wirebox::Services* m_client = nullptr;
    std::unique_ptr<syncdir::SyncDir> m_syncDir;
    QMutex m_mutex;
};
