#pragma once
// The loopback data server: serves one folder over HTTP (or HTTPS) on
// 127.0.0.1 only, with single byte ranges (206, 416), the content types the
// synchronisation client reads, precompressed ".gz" copies for clients that
// accept gzip, and fault injection for tests.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dataserver {

// Faults applied to the answers that follow. Counts of -1 mean every
// matching answer; a count of 0 switches the fault off.
struct Faults {
    // Only answers for this request path (empty: any path).
    std::string path;
    // Close the connection after this many body bytes (bodies longer than
    // that only).
    int64_t cutAfter = -1;
    int cutCount = 0;
    // Flip the bits of the body byte at this offset.
    int64_t corruptAt = -1;
    int corruptCount = 0;
    // Answer Range requests with 200 and the whole file.
    bool ignoreRange = false;
    // Send this Content-Range header (empty: none) with partial answers,
    // whatever range their body holds.
    std::string contentRange;
    int contentRangeCount = 0;
    // Request paths answered with 404.
    std::set<std::string> notFound;
    // Request paths answered with this status (instead of 200) and the
    // file's content.
    std::map<std::string, int> statuses;
    // Content types by request path, replacing the one of the extension.
    std::map<std::string, std::string> contentTypes;
    // Pause after each body chunk of chunkBytes (throttling), 0: none.
    int chunkDelayMs = 0;
    int chunkBytes = 8192;
    // Serve "<file>.gz" with Content-Encoding gzip when the client accepts it.
    bool gzipStatic = true;
};

// One answered request, as the tests look at it.
struct RequestRecord {
    std::string method;
    std::string uri; // request target as sent (path and query)
    std::string range;
    std::string acceptEncoding;
    std::string userAgent;
    int status = 0;
    std::string contentEncoding; // of the answer
    uint16_t clientPort = 0;     // tells the client's connections apart
};

class DataServer {
public:
    struct Options {
        std::string root;  // the folder to serve
        uint16_t port = 0; // 0: any free port
        // Both set: HTTPS with this certificate and private key (PEM files).
        std::string certificateFile;
        std::string privateKeyFile;
        // No client can hold the server: every connection has a thread of
        // its own (up to `threads`, the rest wait in a queue of as many),
        // a request must arrive within `requestTimeoutMs` (also the bound
        // of each read and write while it is answered), an idle connection
        // is closed after `keepAliveTimeoutMs`, and one connection carries
        // at most `maxKeepAliveRequests` requests.
        int threads = 128;
        int requestTimeoutMs = 5000;
        int keepAliveTimeoutMs = 2000;
        int maxKeepAliveRequests = 1000;
    };

    explicit DataServer(const Options& options);
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    // Binds 127.0.0.1 and starts serving; throws when it cannot.
    void start();
    // Stops and closes every connection; start may not be called again.
    void stop();

    uint16_t port() const;
    // "http://127.0.0.1:<port>" (or https).
    std::string baseUrl() const;

    void setFaults(const Faults& faults);
    Faults faults() const;
    std::vector<RequestRecord> requests() const;
    void clearRequests();

    // The content type served for a file name.
    static std::string contentTypeFor(const std::string& name);

    struct State;

private:
    Options options_;
    std::shared_ptr<State> state_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dataserver
