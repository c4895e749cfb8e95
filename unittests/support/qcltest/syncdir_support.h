#pragma once
// Helpers of the synchronised-folder tests: temporary folders, published
// folders on the loopback data server, and small file utilities.

#include <dataserver/data_server.h>
#include <syncdir/syncdir_http.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace synctest {

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; } // without trailing "/"
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content); // creates folders
std::string readFile(const std::string& path);
bool exists(const std::string& path); // anything, links included
std::string md5Hex(const std::string& data);
std::string gzip(const std::string& data);
// Deterministic bytes: `compressible` text or pseudo-random noise.
std::string sampleBytes(size_t size, unsigned seed, bool compressible);
// Every regular file below a folder, as paths relative to it, sorted.
std::vector<std::string> listTree(const std::string& folder);

// One published file.
struct Entry {
    Entry(std::string path_, std::string content_, bool compressed_ = false, std::string tag_ = "",
          bool withMd5_ = true, std::string md5_ = "")
        : path(std::move(path_)), content(std::move(content_)), compressed(compressed_), tag(std::move(tag_)),
          withMd5(withMd5_), md5(std::move(md5_))
    {
    }
    std::string path;
    std::string content;
    bool compressed = false; // published with a gzip copy and "zsize"
    std::string tag;         // "properties"
    bool withMd5 = true;
    std::string md5;         // replaces the computed MD5 when set
    int64_t listedSize = -1; // replaces the content's size in the manifest when >= 0
};

// A folder published on an in-process data server:
// root/content/<path> (+ ".gz"), root/<manifest>, root/<stream>.
class Published {
public:
    // The server's options apart from its root.
    explicit Published(dataserver::DataServer::Options options = dataserver::DataServer::Options());
    ~Published();

    // Writes the files and a version-5 manifest at `manifestPath` (below
    // the root, e.g. "sync/list.json"), with a stream file when
    // `streamName` is not empty. Files go to the manifest's folder +
    // "content/".
    void publish(const std::vector<Entry>& entries, const std::string& manifestPath = "list.json",
                 const std::string& streamName = "");
    void writeRaw(const std::string& rel, const std::string& content);

    std::string url(const std::string& rel) const; // rel below the root
    dataserver::DataServer& server() { return *server_; }
    const std::string& root() const { return root_.path(); }

private:
    TempDir root_;
    std::unique_ptr<dataserver::DataServer> server_;
};

// The target URI of a local folder ("file://" + folder + "/").
std::string fileUri(const std::string& folder);

// A SyncDirHttp for `source` and the local folder; fails the test when
// create refuses.
std::unique_ptr<syncdir::SyncDirHttp> makeSync(const std::string& source, const std::string& folder);

// connect, check and sync in a row; the outcome of the first failing step.
syncdir::SyncOutcome syncAll(syncdir::SyncDirHttp& dir);

} // namespace synctest
