#pragma once
// The synchronisation manifest, read from its text alone.
//
// parseManifest is a pure function of the manifest text, the manifest's own
// URL (which places the entries' URLs and the stream) and the local target
// folder (which places the entries' files): it fetches nothing, touches no
// file and never throws. It answers code 0 and the record, or code -1 and a
// message; after a failure the record holds the entries read before it.
//
// Every entry of the record lies strictly inside the target folder (its
// path, with "." and ".." resolved, names a file below the folder); no
// entry's file is another entry's side file (its path, a dot and its MD5
// text: where a download is written before it is verified), no two entries
// share a side file, and the content and transfer sizes of all entries add
// up to totals that an int64 holds. A manifest lists at most kMaxEntries
// entries.

#include <syncdir/syncdir.h>

#include <Poco/Path.h>
#include <Poco/URI.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace syncdir {

// Entries a manifest may list (the shipped one lists 172): a manifest within
// its byte bound could otherwise list millions of files, each one a request,
// a file and a check.
constexpr size_t kMaxEntries = 65536;

// One manifest entry.
struct SyncItem {
    std::string url;         // absolute URL of the file on the server
    Poco::Path target;       // where the file lives in the local folder
    std::string md5;         // expected MD5, 32 lower-case hexadecimal digits
    int64_t size = -1;       // content size in bytes
    int64_t zsize = -1;      // size of the gzip-compressed form; below 1: not compressed
    bool wanted = true;      // set by check: the file is to be downloaded
    bool compressed = false; // zsize >= 1
    std::string properties;  // the entry's tag (one tag, compared as a whole)

    int64_t transferSize() const { return compressed ? zsize : size; }
};

// What a manifest says.
struct Manifest {
    std::string lastUpdate;     // "last_update", else empty
    std::string streamLocation; // request path of the stream file, else empty
    int32_t fileCount = 0;      // entries listed under "files"."required"
    int64_t transferBytes = 0;  // sum of the entries' transfer sizes
    int64_t bytes = 0;          // sum of their content sizes
    std::vector<SyncItem> items;
};

// The side file of an entry: its local path, a dot and its MD5 text.
std::string sidePathOf(const SyncItem& item);

// The components of a manifest entry's "/"-separated path with its empty,
// "." and ".." segments resolved. False when the path is empty, absolute,
// holds a NUL byte, names no file, or leads out of the folder that it is
// relative to.
bool resolveEntryPath(const std::string& entryPath, std::vector<std::string>& components);

// Reads a manifest (see the contract above). `source` is the manifest's URL,
// `targetFolder` the local folder (a directory path).
SyncOutcome parseManifest(const std::string& text, const Poco::URI& source, const Poco::Path& targetFolder,
                          Manifest& manifest);

} // namespace syncdir
