#pragma once
// The HTTP(S) implementation of the synchronised data folder.

#include <syncdir/manifest.h>
#include <syncdir/syncdir.h>

#include <Poco/DigestEngine.h>
#include <Poco/Mutex.h>
#include <Poco/Path.h>
#include <Poco/URI.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
namespace Net {
class HTTPClientSession;
class HTTPRequest;
} // namespace Net
} // namespace Poco

namespace syncdir {

// Bytes of a manifest's text (inflated), fetched or kept: it is read into
// memory whole, and anything larger is refused before it is parsed. Room
// for kMaxEntries entries of 512 bytes each (the shipped manifest: 27,508
// bytes for 172 entries, 160 bytes an entry).
constexpr int64_t kMaxManifestBytes = int64_t(32) << 20;

class SyncDirHttp;

namespace detail {

class DigestPipe;

// A downloaded side file whose MD5 is still being computed, on a helper
// thread, while the next file is fetched. finish() waits for the digest and
// renames the side file over the final file, or deletes it and throws when
// its MD5 or its size is not the manifest's. Dropped without finish(), the
// side file stays as it is (complete, for a later resume).
class PendingFile {
public:
    // The engine is the caller's; it must not serve another file until
    // finish() returned or this object is gone.
    PendingFile(const SyncItem& item, Poco::DigestEngine& engine);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The digest's input; bytes written here are hashed on the helper.
    std::ostream& digest();
    void setReceived(int64_t bytes) { received_ = bytes; }
    void finish();

private:
    std::string sidePath_;
    std::string finalPath_;
    std::string md5_;
    int64_t size_;
    int64_t received_ = 0;
    Poco::DigestEngine& engine_;
    std::unique_ptr<DigestPipe> pipe_;
    std::unique_ptr<std::ostream> digest_;
};

// Bytes that one read of a download moves: large blocks keep the system
// calls per byte few.
constexpr size_t kCopyBytes = 256 * 1024;

// The progress record behind its own lock; every operation takes the lock.
class ProgressTracker {
public:
    ProgressTracker() { reset(); }
    void reset();
    void start(int32_t fileCount, int64_t bytes, int64_t transferBytes);
    void beginFile(int32_t index, const SyncItem& item);
    void advance(int64_t n);
    SyncProgress snapshot() const;

private:
    mutable Poco::Mutex mutex_;
    SyncProgress progress_;
};

// A downloaded file whose MD5 differs from the manifest's.
class ChecksumError : public std::exception {
public:
    ChecksumError(const std::string& expected, const std::string& computed, const std::string& path);
    ~ChecksumError() override;
    const char* what() const noexcept override;

private:
    std::string text_;
};

// One run of consecutive wanted entries of the stream file.
struct Range {
    int64_t begin = 0; // offset of the run's first entry
    int64_t end = 0;   // offset just after its last entry
    std::vector<SyncItem> items;
    SyncDirHttp* owner = nullptr;

    // Requests the run from the stream and writes its files.
    void fetch(Poco::Net::HTTPClientSession& session, const std::string& streamLocation,
               Poco::DigestEngine& engine, ProgressTracker& tracker);
    // Writes the run's files from a body that starts at `begin`.
    void write(std::istream& body, Poco::DigestEngine& engine, ProgressTracker& tracker);
};

// Splits the wanted items into runs of consecutive entries of the stream.
std::vector<Range> buildRanges(SyncDirHttp* owner, const std::vector<SyncItem>& items);

// Every regular file below folder (a path ending in "/"), at any depth.
// Symbolic links are neither listed nor followed. A missing folder lists
// nothing.
void listFiles(const std::string& folder, std::vector<std::string>& files);

void setUserAgent(Poco::Net::HTTPRequest& request);

} // namespace detail

class SyncDirHttp : public SyncDir {
public:
    SyncDirHttp();
    ~SyncDirHttp() override;

    SyncResult connect() override;
    SyncResult connectKept() override;
    SyncResult check() override;
    SyncOutcome sync() override;
    void cancel() override;
    bool isCancelled() override;
    SyncProgress progress() override;
    void addProperty(const std::string& tag) override;

    // Used by create and createOffline only (an empty source: no source).
    bool init(const std::string& source, const std::string& target);

    // A PEM file or folder of certificate authorities trusted for https in
    // addition to the system's.
    void setCertificateAuthority(const std::string& caLocation) { caLocation_ = caLocation; }

    // Bytes that may still be written on the file system of a folder, -1
    // when unknown. sync refuses to start when the files to download need
    // more than the target folder's answer; by default the file system's
    // own figure (statvfs).
    using FreeSpace = std::function<int64_t(const std::string& folder)>;
    void setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }
    // The bytes the wanted files still need: their content sizes, less what
    // the side files that a download per file resumes already hold.
    int64_t bytesToWrite() const;

    // The manifest as connect read it and check marked it.
    const std::vector<SyncItem>& items() const { return items_; }
    const std::string& streamLocation() const { return streamLocation_; }
    const Poco::Path& targetFolder() const { return targetFolder_; }

    bool matchesProperties(const SyncItem& item) const;
    // MD5 of a local file as 32 lower-case hexadecimal digits.
    std::string computeMd5(const std::string& path);
    // Copies `in` to `out` (and to `second` when given) through one buffer
    // of kCopyBytes, counting into the progress tracker, until the input
    // ends, an output fails, `limit` bytes were copied (negative: no limit)
    // or the object is cancelled. Returns the number of bytes copied. The
    // outputs are not flushed.
    int64_t copyStream(std::istream& in, std::ostream& out, std::ostream* second = nullptr,
                       int64_t limit = -1);

private:
    std::unique_ptr<Poco::Net::HTTPClientSession> openSession(int timeoutSeconds) const;
    void readManifest(SyncResult& result);
    void prepareFolder(const SyncItem& item);
    // Throws when the files to download do not fit the free space.
    void checkFreeSpace() const;
    void syncPerFile();
    // Fetches one file into its side file; returns what remains to verify
    // (null when nothing does: finished at once, or cancelled).
    std::unique_ptr<detail::PendingFile> downloadFile(Poco::Net::HTTPClientSession& session,
                                                      const SyncItem& item, Poco::DigestEngine& engine);
    void syncFromStream();
    void createEmptyFiles(const std::vector<detail::Range>& ranges);
    void removeStaleFiles();
    // Parses a manifest text into the item list and the result.
    void takeManifest(const std::string& text, SyncResult& result);
    // The copy of the manifest beside the folder; failures are logged.
    void keepManifest();
    void dropKeptManifest();

    friend struct detail::Range;

    std::vector<SyncItem> items_;
    Poco::Path targetFolder_;
    detail::ProgressTracker tracker_;
    SyncResult status_;
    Poco::URI source_;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<Poco::DigestEngine> md5_;
    std::string streamLocation_;
    std::set<std::string> properties_;
    std::string caLocation_;
    FreeSpace freeSpace_;
    std::vector<char> copyBuffer_;
    std::set<std::string> preparedFolders_;
    // The text of the manifest that connect fetched (empty after
    // connectKept): what a complete synchronisation keeps.
    std::string fetchedManifest_;
    bool offline_ = false;
};

} // namespace syncdir
