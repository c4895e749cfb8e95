/*
 * Prepares a start with the result service and then handles the user's account. initialize stores
 * the client, performs the handshake, merges the service's reply into the store and leaves a data
 * folder object in m_syncDir; synchronize downloads through that object and therefore has to come
 * after it. login, registerUser and logout work on the client that initialize stored. These calls
 * copy the pointer they need under the mutex and continue without it, while progress, cancel and
 * the stored user name keep the mutex for their short call on the object.
 */
#include "ServiceLayer/gateways/CommunityNetworkGateway.h"

#include "Common/MessageKeys.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "Common/BenchmarkException.h"

#include <sysinf/keys.h>
#include <sysinf/properties.h>
#include <syncdir/syncdir.h>
#include <tfw/apidefinition.h>
#include <wirebox/services.h>
#include <zo/format.h>
#include <zo/log.h>

#include <Poco/URI.h>

#include <QMutexLocker>

#include <vector>

namespace {

// Store keys of the service's reply to the device information.
const char* const kMessageKey = "message";
const char* const kMessageTimestampKey = "message-timestamp";

// The local folder as a file URI. Characters that a URI parser would take
// as delimiters or escapes are percent-encoded; the synchronised directory
// decodes the path again, so an ordinary path passes unchanged.
std::string folderUri(const std::string& folder)
{
    std::string encoded;
    Poco::URI::encode(folder + "/", "?#", encoded);
    return "file://" + encoded;
}

// The texture-format variants that a machine with this OpenGL version can
// use, in the order they are added.
std::vector<std::string> textureTags(const std::string& glVersionText)
{
    tfw::ApiDefinition version(tfw::ApiDefinition::GL, -1, -1);
    version.parseVersion(glVersionText);
    std::vector<std::string> tags = {"dxt1", "dxt5", "es2_etc1"};
    // The steps add up: version 4.0 keeps the three basic tags, 4.2 has five with the es3 pair,
    // and 4.3 has seven with the es31 pair as well.
    if (version.isAtLeast(tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 1))) {
        tags.push_back("es3");
        tags.push_back("es3_dxt1");
    }
    if (version.isAtLeast(tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 3))) {
        tags.push_back("es31");
        tags.push_back("es31_dxt1");
    }
    return tags;
}

// What the box says when no source delivered a manifest and the program
// cannot start with the data it has.
const char* const kAllSourcesFailed = "All sync hosts failed.";
const char* const kAdvice =
    " Check the network connection, or start the data server, then start the program again.";
const char* const kNoLongerMatches = "The data folder no longer matches its last complete synchronization";
const char* const kRepairAdvice = " A start with the data server answering repairs them: check the network "
                                  "connection, or start the data server, then start the program again.";

// "2 files differ (a.bin, b/c.txt)": how many files a check found changed,
// and the first of them by name.
std::string differingFiles(const syncdir::SyncResult& checked)
{
    std::string names;
    for (const std::string& file : checked.firstFiles)
        names += (names.empty() ? "" : ", ") + file;
    // The size is cast to a signed type so that the difference cannot wrap around. With fileCount
    // 5 and three names the text is "5 files differ (a, b, c and 2 more)".
    const int32_t unnamed = checked.fileCount - static_cast<int32_t>(checked.firstFiles.size());
    if (unnamed > 0)
        names += zo::format::str(" and %s more", unnamed);
    return checked.fileCount == 1 ? zo::format::str("1 file differs (%s)", names)
                                  : zo::format::str("%s files differ (%s)", checked.fileCount, names);
}

// The message within kMaxServerMessageBytes (see the header).
std::string boundedMessage(const std::string& message)
{
    const std::size_t bound = CommunityNetworkGateway::kMaxServerMessageBytes;
    if (message.size() <= bound)
        return message;
    const std::string mark = CommunityNetworkGateway::kServerMessageCutMark;
    // The mark has 14 bytes, so the cut starts at 4096 - 14 = 4082. If a three-byte character
    // begins at 4081, byte 4082 is a continuation byte and end moves back to 4081; the character
    // is dropped whole and the result has 4095 bytes.
    std::size_t end = bound - mark.size();
    // Never inside a character: back off over continuation bytes.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    return message.substr(0, end) + mark;
}

} // namespace

CommunityNetworkGateway::CommunityNetworkGateway(ApplicationConfig* config) : m_config(config) {}

CommunityNetworkGateway::~CommunityNetworkGateway() = default;

// Null until initialize has stored the client. The lock covers just the copy of the pointer, so
// the caller's network call does not block the other thread.
wirebox::Services* CommunityNetworkGateway::client()
{
    QMutexLocker lock(&m_mutex);
    return m_client;
}

bool CommunityNetworkGateway::isConnected()
{
    return true;
}

std::string CommunityNetworkGateway::storedUserName()
{
    QMutexLocker lock(&m_mutex);
    // A client alone is not enough: after a first initialize that failed in the handshake there is
    // a client but no data folder object, and the name stays empty.
    if (!m_syncDir || !m_client)
        return std::string();
    return m_client->getStoredUserName();
}

// Does nothing before a data folder object exists. The mutex is kept during the call because
// holdSyncDir on the worker could otherwise destroy the object in the middle of it.
void CommunityNetworkGateway::cancelSynchronization()
{
    QMutexLocker lock(&m_mutex);
    if (m_syncDir)
        m_syncDir->cancel();
}

void CommunityNetworkGateway::synchronizationProgress(float& progress, qint64& bytesNeeded,
                                                      qint64& bytesWritten)
{
    QMutexLocker lock(&m_mutex);
    if (!m_syncDir)
        return;
    // All three outputs come from one snapshot, so the fraction and the byte counts belong to the
    // same moment.
    const syncdir::SyncProgress snapshot = m_syncDir->progress();
    progress = snapshot.fraction;
    bytesNeeded = snapshot.totalTransferBytes;
    bytesWritten = snapshot.transferDoneEstimate;
}

void CommunityNetworkGateway::initialize(sysinf::Properties& systemInfo, std::string& message,
                                         std::string& messageTimestamp, std::string& deviceInfoMessage,
                                         std::string& deviceInfoMessageStamp, qint64& bytesToSynchronize)
{
    namespace keys = sysinf::keys;

    // Both are read before the reply is merged into systemInfo below, so the service receives the
    // data as collected and not its own answer.
    const std::string deviceName = systemInfo.getString(keys::device::name, "");
    const std::string request = systemInfo.toJson(true);

    emit updateInitMessage("ConnectingToServer");

    // The client is a shared instance that the gateway does not own; m_client merely refers to it.
    // It is stored before the handshake, so it remains set when the handshake fails.
    wirebox::Services* services = &wirebox::Services::instance();
    {
        QMutexLocker lock(&m_mutex);
        m_client = services;
    }
    const std::string appDataPath = m_config->appDataPath();
    services->initialize(appDataPath, appDataPath, wirebox::Proxy());

    std::vector<std::string> sources;
    wirebox::Status status(0, "OK");
    status = services->handshake(
        m_config->platform(), m_config->applicationId(), m_config->applicationVersion(), deviceName,
        systemInfo.getString(keys::appinfo::locale, ""), m_config->storeName(), m_config->storeName(),
        m_config->bundleId(), message, messageTimestamp, sources);
    if (status.error()) {
        // An outdated program gets its own dialog, because trying again would not help; other
        // handshake errors are reported as network errors.
        if (status.code == wirebox::Status::kOutdated)
            throw BenchmarkException(MessageKeys::OutdatedDialog, status.toString());
        throw BenchmarkException(MessageKeys::NetworkError, status.toString());
    }
    message = boundedMessage(message);

    std::string reply;
    status = services->getDeviceInfo(request, reply);
    if (status.error())
        throw BenchmarkException(MessageKeys::NetworkError, status.toString());
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kTrace, zo::format::str("device info update:\n%s", reply));
#endif
    systemInfo.mergeJson(reply);
    // Looked up after the merge, since the message arrives in the reply. Without the key the two
    // output strings keep what the caller put in them.
    if (systemInfo.has(kMessageKey)) {
        deviceInfoMessage = boundedMessage(systemInfo.getString(kMessageKey, ""));
        deviceInfoMessageStamp = systemInfo.getString(kMessageTimestampKey, "");
    }

    emit updateInitMessage("SyncronizingChecksum");

    const std::string target = folderUri(m_config->synchronizationPath());
    const std::vector<std::string> tags = textureTags(systemInfo.getString(keys::gl::versionFeature, ""));
    syncdir::SyncDir* chosen = nullptr;
    // Tries the sources in the order the service gave them and stops at the first that connects.
    // Each candidate is held before connect, so a cancel reaches it; holding the next one destroys
    // the one before, which is why a candidate's pointer is kept only on success. A failed connect
    // moves on to the next source, but a null from create throws and ends the loop.
    for (const std::string& source : sources) {
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Synchronizing from: %s", source));
        syncdir::SyncDir* candidate =
            holdSyncDir(std::unique_ptr<syncdir::SyncDir>(syncdir::SyncDir::create(source, target)), tags);
        if (candidate->connect().code == 0) {
            chosen = candidate;
            break;
        }
        zo::log::Logger::log(zo::log::kWarning, "Synchronization failed");
    }
    // Also the way taken when the handshake delivered no sources at all.
    if (!chosen) {
        startWithKeptData(target, tags);
        // Reached only when the kept data passed its check, as startWithKeptData throws otherwise;
        // zero tells the caller that there is nothing to download.
        bytesToSynchronize = 0;
        return;
    }

    // Compares the folder with the chosen source without downloading; synchronize does the
    // transfer later, on the same object.
    const syncdir::SyncResult checked = chosen->check();
    if (checked.code != 0)
        throw BenchmarkException(MessageKeys::SyncErrorDialog, checked.message);
    bytesToSynchronize = checked.transferBytes;
}

syncdir::SyncDir* CommunityNetworkGateway::holdSyncDir(std::unique_ptr<syncdir::SyncDir> created,
                                                       const std::vector<std::string>& tags)
{
    // Taken before the move, which leaves created null. The member is replaced even by a null, so
    // after a failed creation the previous object is gone and synchronize reports that there is no
    // instance.
    syncdir::SyncDir* held = created.get();
    {
        QMutexLocker lock(&m_mutex);
        m_syncDir = std::move(created);
    }
    if (!held)
        throw BenchmarkException(MessageKeys::SyncErrorDialog, "Cannot create syncdir.");
    // Both callers connect after this function returns, so the tags are in place before a manifest
    // is read.
    for (const std::string& tag : tags)
        held->addProperty(tag);
    return held;
}

void CommunityNetworkGateway::startWithKeptData(const std::string& target,
                                                const std::vector<std::string>& tags)
{
    // Held from here on, so that a stop cancels the check.
    syncdir::SyncDir* kept =
        holdSyncDir(std::unique_ptr<syncdir::SyncDir>(syncdir::SyncDir::createOffline(target)), tags);
    // Fails when there is no usable manifest from an earlier synchronisation, as on a first start
    // without a network. The log gets the precise reason, the user the general advice.
    const syncdir::SyncResult connected = kept->connectKept();
    if (connected.code != 0) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("No data to start with: %s", connected.message));
        throw BenchmarkException(MessageKeys::SyncErrorDialog, std::string(kAllSourcesFailed) + kAdvice);
    }
    const syncdir::SyncResult checked = kept->check();
    // Asked before the result code, so that a check stopped by the user is reported as cancelled
    // and not as a damaged folder.
    if (kept->isCancelled())
        throw BenchmarkException(MessageKeys::SyncErrorDialog, "User cancelled");
    // Here the check itself failed, so no files can be named; below it ran to its end and found
    // differences, which the message lists.
    if (checked.code != 0) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("The data folder cannot be checked: %s", checked.message));
        throw BenchmarkException(MessageKeys::SyncErrorDialog,
                                 std::string(kAllSourcesFailed) + " " + kNoLongerMatches + "." + kAdvice);
    }
    // A single differing file is enough to refuse the start: results measured with changed test
    // data could not be compared.
    if (checked.fileCount != 0) {
        const std::string differing = differingFiles(checked);
        zo::log::Logger::log(zo::log::kWarning, zo::format::str("%s: %s", kNoLongerMatches, differing));
        throw BenchmarkException(MessageKeys::SyncErrorDialog, std::string(kAllSourcesFailed) + " " +
                                                                   kNoLongerMatches + ": " + differing + "." +
                                                                   kRepairAdvice);
    }
    // When the kept manifest was written, that is when the synchronisation
    // completed; the manifest's own date is when the server built the folder.
    zo::log::Logger::log(zo::log::kWarning,
                         zo::format::str("Working with the data of the last complete synchronization (%s)",
                                         connected.keptAt.empty() ? "undated" : connected.keptAt));
    // Sent last, once nothing can fail any more. The text may be empty; the replacement "undated"
    // goes to the log alone, so a receiver has to handle an empty time itself.
    emit dataNotUpdated(connected.keptAt);
}

void CommunityNetworkGateway::synchronize()
{
    syncdir::SyncDir* syncDir = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        syncDir = m_syncDir.get();
    }
    if (!syncDir)
        throw BenchmarkException(MessageKeys::SyncErrorDialog, "No syncdir instance.");
    // Without the mutex: progress polls and cancel run meanwhile. Only this
    // (worker) thread replaces the object.
    const syncdir::SyncOutcome outcome = syncDir->sync();
    // The outcome is turned into an exception, so a normal return means that the synchronisation
    // ended with code 0.
    if (outcome.code != 0)
        throw BenchmarkException(MessageKeys::SyncErrorDialog, outcome.message);
}

void CommunityNetworkGateway::login(const std::string& userName, const std::string& password)
{
    // Requires an earlier initialize; otherwise there is no client and the call fails as a network
    // error without contacting the service.
    wirebox::Services* services = client();
    if (!services)
        throw BenchmarkException(MessageKeys::NetworkError, "The result service is not initialized.");
    const wirebox::Status status = services->login(wirebox::Credentials(userName, password));
    if (!status.error())
        return;
    // The code is tested as a set of bits, so this dialog appears even if the service sets others
    // along with it. What remains is treated as a network error.
    if (status.code & wirebox::Status::kInvalidCredentials)
        throw BenchmarkException(MessageKeys::InvalidCredentials, status.toString());
    throw BenchmarkException(MessageKeys::NetworkError, status.toString());
}

void CommunityNetworkGateway::logout()
{
    // Before the client was obtained nobody can be logged in.
    wirebox::Services* services = client();
    if (!services)
        return;
    const wirebox::Status status = services->logout();
    if (status.error())
        throw BenchmarkException(MessageKeys::NetworkError, status.toString());
}

void CommunityNetworkGateway::registerUser(const std::string& email, const std::string& userName,
                                           const std::string& password)
{
    wirebox::Services* services = client();
    if (!services)
        throw BenchmarkException(MessageKeys::NetworkError, "The result service is not initialized.");
    const wirebox::Status status = services->registerUser(email, wirebox::Credentials(userName, password));
    if (!status.error())
        return;
    const int code = status.code;
    // Several bits may be set at once and the first match decides, so the order of the tests is a
    // priority: if both the user name and the e-mail address are taken, the user sees the dialog
    // for the name. A code with none of the four bits becomes a network error.
    if (code & wirebox::Status::kUsernameTaken)
        throw BenchmarkException(MessageKeys::UsernameTakenDialog, status.toString());
    if (code & wirebox::Status::kEmailTaken)
        throw BenchmarkException(MessageKeys::EmailTakenDialog, status.toString());
    if (code & wirebox::Status::kInvalidEmail)
        throw BenchmarkException(MessageKeys::InvalidEmailDialog, status.toString());
    if (code & wirebox::Status::kInvalidCredentials)
        throw BenchmarkException(MessageKeys::InvalidCredentials, status.toString());
    throw BenchmarkException(MessageKeys::NetworkError, status.toString());
}
