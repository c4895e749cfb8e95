#pragma once
// The synchronised data folder: a local folder kept equal to the files that
// a file server publishes and lists in a JSON manifest.
//
// Calling order: create, any number of addProperty, connect, check, sync.
// cancel and progress may be called from another thread at any time. None of
// the operations throws; they answer with a code (0 success, 1 cancelled by
// the user, -1 failure) and a message.
//
// The folder keeps the manifest of its last complete synchronisation beside
// it (keptManifestPath): written, aside and then renamed, when a sync ends
// with every wanted file in place, or when check finds nothing to download;
// removed when a sync starts to change the folder. Without a source, an
// object made by createOffline reads that copy (connectKept) and check
// compares the folder with it; such an object never downloads.

#include <cstdint>
#include <string>
#include <vector>

namespace syncdir {

// What sync returns, and the leading part of SyncResult.
struct SyncOutcome {
    int32_t code = 0;    // 0 success, 1 cancelled by the user, -1 failure
    std::string message; // empty on success, else the reason
};

// How many of the files to download a check names (SyncResult::firstFiles):
// enough to tell a reader which files differ, few enough for one line.
constexpr size_t kNamedFiles = 5;

// What connect and check return.
struct SyncResult : SyncOutcome {
    std::string source;     // the manifest URL
    std::string target;     // the local folder as a native path
    std::string lastUpdate; // the manifest's "last_update", else empty
    // After connectKept: when the kept manifest was written, that is when
    // its synchronisation completed, as UTC "YYYY-MM-DDTHH:MM:SSZ" (the
    // form of "last_update"); empty when unknown.
    std::string keptAt;
    // After connect: the number of manifest entries; after check: the
    // number of files to download.
    int32_t fileCount = 0;
    // After check: the paths, relative to the folder and in manifest order,
    // of the first kNamedFiles files to download.
    std::vector<std::string> firstFiles;
    int64_t transferBytes = 0; // sum of the transfer sizes of the same files
    int64_t bytes = 0;         // sum of their content sizes
};

// Progress of a running connect or sync; all zero after a reset.
struct SyncProgress {
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
    int64_t totalTransferBytes = 0;
    int64_t transferDoneEstimate = 0;
    int64_t fileSize = 0;
    int64_t fileDone = 0;
    int32_t fileCount = 0;
    int32_t fileIndex = 0;
    float fraction = 0.0f;     // doneBytes / totalBytes
    float fileFraction = 0.0f; // fileDone / fileSize
    std::string currentPath;
};

class SyncDir {
public:
    virtual ~SyncDir();

    // Fetches and reads the manifest.
    virtual SyncResult connect() = 0;
    // Reads the manifest kept by the last complete synchronisation in place
    // of fetching one; -1 when there is none or it cannot be read.
    virtual SyncResult connectKept() = 0;
    // Compares the manifest with the local folder.
    virtual SyncResult check() = 0;
    // Downloads the wanted files and removes stale ones.
    virtual SyncOutcome sync() = 0;
    // Sticky: a cancelled object stays cancelled.
    virtual void cancel() = 0;
    virtual bool isCancelled() = 0;
    virtual SyncProgress progress() = 0;
    // Adds a tag to the property filter (see check).
    virtual void addProperty(const std::string& tag) = 0;

    // source: the manifest's http or https URL; target: a file URI naming an
    // absolute local folder. Returns a new object owned by the caller, or
    // null for another scheme or an unusable target. A text that is not a
    // URI at all raises the URI parser's syntax error.
    static SyncDir* create(const std::string& source, const std::string& target);
    // The same for a folder without a source: only connectKept and check
    // have something to work on; sync fails.
    static SyncDir* createOffline(const std::string& target);

    // Where the manifest of the last complete synchronisation of a local
    // folder (a directory path) is kept: beside it, the folder's name and
    // ".manifest". Empty for the root folder.
    static std::string keptManifestPath(const std::string& folder);
};

} // namespace syncdir
