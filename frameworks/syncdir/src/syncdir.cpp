/*
 * Creates the folder objects, works out where the kept manifest lies, and implements the progress
 * record and the checksum error used by the downloads. The factories hand out a SyncDirHttp only
 * after its init succeeded. A run feeds the tracker in order: reset, start with the totals,
 * beginFile, then advance as bytes arrive; one lock lets another thread take a snapshot meanwhile.
 */
#include <syncdir/syncdir_http.h>

#include <Poco/URI.h>

#include <memory>

namespace syncdir {

SyncDir::~SyncDir() = default;

SyncDir* SyncDir::create(const std::string& source, const std::string& target)
{
    Poco::URI uri(source);
    if (uri.getScheme() != "http" && uri.getScheme() != "https")
        return nullptr;
    // The unique_ptr frees the object when init refuses or throws; release passes ownership to the
    // caller.
    std::unique_ptr<SyncDirHttp> dir(new SyncDirHttp());
    if (!dir->init(source, target))
        return nullptr;
    return dir.release();
}

SyncDir* SyncDir::createOffline(const std::string& target)
{
    std::unique_ptr<SyncDirHttp> dir(new SyncDirHttp());
    if (!dir->init(std::string(), target))
        return nullptr;
    return dir.release();
}

std::string SyncDir::keptManifestPath(const std::string& folder)
{
    std::string path = folder;
    // "/data/set//" gives "/data/set.manifest"; "/" is stripped to nothing and gives an empty
    // result.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.find('/') == std::string::npos)
        return std::string();
    return path + ".manifest";
}

namespace detail {

void ProgressTracker::reset()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    progress_ = SyncProgress();
}

void ProgressTracker::start(int32_t fileCount, int64_t bytes, int64_t transferBytes)
{
    // The done counters are not cleared here, so a new run needs reset first.
    Poco::Mutex::ScopedLock lock(mutex_);
    progress_.fileCount = fileCount;
    progress_.totalBytes = bytes;
    progress_.totalTransferBytes = transferBytes;
}

void ProgressTracker::beginFile(int32_t index, const SyncItem& item)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    progress_.currentPath = item.target.toString();
    progress_.fileSize = item.size;
    progress_.fileDone = 0;
    progress_.fileIndex = index;
    progress_.fileFraction = 0.0f;
}

void ProgressTracker::advance(int64_t n)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    SyncProgress& p = progress_;
    p.doneBytes += n;
    p.fileDone += n;
    p.fileFraction = p.fileSize > 0 ? static_cast<float>(p.fileDone) / static_cast<float>(p.fileSize) : 0.0f;
    // With 100 bytes in all, 40 to transfer and 50 done, the estimate is 20. The product needs 128
    // bits: 4 GiB times 4 GiB is already 2^64.
    if (p.totalBytes > 0) {
        p.fraction = static_cast<float>(p.doneBytes) / static_cast<float>(p.totalBytes);
        // In integers: a float product is off by several bytes once the
        // folder passes 16 MB, so a finished transfer would not report its
        // full size.
        p.transferDoneEstimate = p.totalTransferBytes > 0
                                     ? static_cast<int64_t>(static_cast<__int128>(p.totalTransferBytes) *
                                                            p.doneBytes / p.totalBytes)
                                     : 0;
    } else {
        p.fraction = 0.0f;
    }
}

SyncProgress ProgressTracker::snapshot() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return progress_;
}

// The text is built once here, so what() can return a pointer that stays valid as long as the
// exception.
ChecksumError::ChecksumError(const std::string& expected, const std::string& computed,
                             const std::string& path)
    : text_("checksum error: " + path + " md5: " + computed + " expected: " + expected)
{
}

ChecksumError::~ChecksumError() = default;

const char* ChecksumError::what() const noexcept
{
    return text_.c_str();
}

} // namespace detail
} // namespace syncdir
