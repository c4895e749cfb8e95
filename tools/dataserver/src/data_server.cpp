/*
 * Answers GET and HEAD requests for the files of one folder, with byte ranges, gzip copies and
 * deliberate faults for tests. start binds the socket and hands it to a Poco HTTP server, whose
 * HandlerFactory makes a FileHandler for each request. Handlers and the DataServer share one
 * State; its mutex guards the faults and the request records, which tests may change and read
 * while requests run. A handler resolves the path, settles range and encoding, records the request
 * and then streams the body. stop ends the connections before the thread pool goes.
 */
#include <dataserver/data_server.h>

#include <syncdir/manifest.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dataserver {

// Held by shared_ptr in the server object, the factory and the handlers, so it lives as long as
// the last of them. root and requestTimeout are written in the DataServer constructor, before a
// handler exists, and are read without the lock; faults and requests need it.
struct DataServer::State {
    std::string root;
    Poco::Timespan requestTimeout;
    mutable std::mutex mutex;
    Faults faults;
    std::vector<RequestRecord> requests;

    // A copy lets one request work from a single consistent set of faults while setFaults may be
    // replacing them. The counted faults are the exception: the take functions below use the live
    // counters.
    Faults snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return faults;
    }

    void record(const RequestRecord& r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(r);
    }

    // Uses up one application of a counted fault; the caller must hold the mutex. A count of 2
    // gives true, true and then false, while -1 is left unchanged and gives true each time.
    static bool take(int& count)
    {
        if (count == 0)
            return false;
        if (count > 0)
            --count;
        return true;
    }

    // Whether this answer's body is cut, and after how many bytes.
    int64_t takeCut(const std::string& path, int64_t bodyLength)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // take stands last so that a count is spent only when the path and length already match.
        // With cutAfter 100, a body of 100 bytes stays whole and one of 101 is cut.
        if (faults.cutAfter < 0 || bodyLength <= faults.cutAfter ||
            (!faults.path.empty() && faults.path != path) || !take(faults.cutCount))
            return -1;
        return faults.cutAfter;
    }

    // Whether this partial answer carries the injected Content-Range.
    bool takeContentRange(const std::string& path, std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if ((!faults.path.empty() && faults.path != path) || !take(faults.contentRangeCount))
            return false;
        // An empty value is a valid result as well: the caller then leaves the header out.
        value = faults.contentRange;
        return true;
    }

    int64_t takeCorrupt(const std::string& path, int64_t bodyLength)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The offset counts from the start of the body sent, not of the file, and must lie inside
        // it: offset 9 fits a body of 10 bytes, offset 10 does not and spends no count.
        if (faults.corruptAt < 0 || bodyLength <= faults.corruptAt ||
            (!faults.path.empty() && faults.path != path) || !take(faults.corruptCount))
            return -1;
        return faults.corruptAt;
    }
};

namespace {

using Poco::Net::HTTPResponse;

// lstat does not follow links, so a symbolic link is not a regular file here even if it points to
// one. size is written on success only.
bool isRegular(const std::string& path, int64_t& size)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<int64_t>(st.st_size);
    return true;
}

// The file below root that a decoded request path names, or "" when the
// path leaves the root. A request path is resolved like a manifest entry's
// path below the folder.
std::string resolve(const std::string& root, const std::string& path)
{
    std::vector<std::string> parts;
    // Leading slashes are stripped to get the relative form that resolveEntryPath is given. An
    // empty path, one without a leading slash and one made of slashes alone name no file.
    const std::string::size_type start = path.find_first_not_of('/');
    if (path.empty() || path.front() != '/' || start == std::string::npos ||
        !syncdir::resolveEntryPath(path.substr(start), parts))
        return std::string();
    std::string full = root;
    for (const std::string& part : parts) {
        // Every folder on the way must be a real folder, not a link.
        if (!full.empty() && full.back() != '/')
            full += '/';
        full += part;
        // Compares addresses, not text, so in "a/a" the first part is still recognised as a folder
        // to check. The last part is left to isRegular.
        if (&part != &parts.back()) {
            struct stat st;
            if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return std::string();
        }
    }
    return full;
}

// A byte position of a Range header: decimal digits only. Positions beyond
// what a file can have (however many digits) saturate to the largest value,
// so they count as beyond the end and never wrap around.
bool parsePosition(const std::string& text, Poco::UInt64& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The largest int64_t, so that a parsed position can be cast to the signed file offsets used
    // by parseRange.
    const Poco::UInt64 kMax = static_cast<Poco::UInt64>(INT64_MAX);
    value = 0;
    for (char c : text) {
        const Poco::UInt64 digit = static_cast<Poco::UInt64>(c - '0');
        // The test asks whether value * 10 + digit would exceed kMax without computing it. After
        // 922337203685477580, a digit 7 gives exactly kMax, while for an 8 the bound is
        // 922337203685477579 and the value saturates. Further digits keep it at kMax.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return true;
}

// One "bytes=first-last" range. Returns false when the header is not a
// single range this server understands (the answer is then the whole file).
bool parseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last, bool& satisfiable)
{
    std::string value = Poco::trim(header);
    if (value.compare(0, 6, "bytes=") != 0)
        return false;
    value = Poco::trim(value.substr(6));
    if (value.find(',') != std::string::npos)
        return false;
    std::string::size_type dash = value.find('-');
    if (dash == std::string::npos)
        return false;
    std::string a = Poco::trim(value.substr(0, dash));
    std::string b = Poco::trim(value.substr(dash + 1));
    Poco::UInt64 x = 0, y = 0;
    const Poco::UInt64 fileSize = static_cast<Poco::UInt64>(size);
    // No first position means the last y bytes: "bytes=-500" of a 2000-byte file gives 1500 to
    // 1999, and a y above the size gives the whole file. "bytes=-0" and an empty file cannot be
    // satisfied.
    if (a.empty()) {
        if (!parsePosition(b, y))
            return false;
        satisfiable = y > 0 && size > 0;
        first = size - static_cast<int64_t>(std::min(y, fileSize));
        last = size - 1;
        return true;
    }
    if (!parsePosition(a, x))
        return false;
    // A reversed range such as "bytes=5-2" counts as not understood, so it gets the whole file and
    // not a 416.
    if (!b.empty() && (!parsePosition(b, y) || y < x))
        return false;
    // For 1000 bytes, "500-" gives 500 to 999, "900-5000" is clipped to 900 to 999, and "1000-"
    // cannot be satisfied. With an empty file fileSize - 1 wraps around, but satisfiable is then
    // false and the caller does not use last.
    satisfiable = x < fileSize;
    first = static_cast<int64_t>(std::min(x, fileSize));
    last = b.empty() ? size - 1 : static_cast<int64_t>(std::min(y, fileSize - 1));
    return true;
}

bool acceptsGzip(const std::string& header)
{
    std::string value = Poco::toLower(header);
    std::string::size_type pos = 0;
    // Each mention of gzip is judged together with its parameters up to the next comma: "gzip;q=0"
    // is a refusal, while "gzip;q=0.5" is accepted.
    while ((pos = value.find("gzip", pos)) != std::string::npos) {
        std::string::size_type end = value.find(',', pos);
        std::string token = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (token.find("q=0") == std::string::npos || token.find("q=0.") != std::string::npos)
            return true;
        pos += 4;
    }
    return false;
}

// Serves one request. The order inside handleRequest matters: status, headers and the request
// record have to be settled before send, after which body bytes can follow but no header can
// change.
class FileHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit FileHandler(std::shared_ptr<DataServer::State> state) : state_(std::move(state)) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        RequestRecord record;
        record.method = request.getMethod();
        record.uri = request.getURI();
        record.range = request.get("Range", "");
        record.acceptEncoding = request.get("Accept-Encoding", "");
        record.userAgent = request.get("User-Agent", "");
        record.clientPort = request.clientAddress().port();

        // Writing an answer is bounded like reading the request: a client
        // that stops reading cannot hold its thread.
        Poco::Net::StreamSocket& socket = static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
        socket.setSendTimeout(state_->requestTimeout);

        const Faults faults = state_->snapshot();
        std::string path;
        // An unparsable target becomes an empty path, which resolve rejects, so it is answered
        // with 404.
        try {
            path = Poco::URI(request.getURI()).getPath();
        } catch (const Poco::Exception&) {
            path.clear();
        }

        if (record.method != "GET" && record.method != "HEAD") {
            response.set("Allow", "GET, HEAD");
            sendError(response, record, HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
            return;
        }
        // An injected 404 takes the same route as a path that leaves the root or names no file.
        std::string file = faults.notFound.count(path) ? std::string() : resolve(state_->root, path);
        int64_t size = 0;
        if (file.empty() || !isRegular(file, size)) {
            sendError(response, record, HTTPResponse::HTTP_NOT_FOUND);
            return;
        }

        // Chosen before the gzip copy is considered, so "a.json" served from "a.json.gz" keeps the
        // type of "a.json".
        auto type = faults.contentTypes.find(path);
        response.setContentType(type != faults.contentTypes.end() ? type->second
                                                                  : DataServer::contentTypeFor(file));
        response.set("Accept-Ranges", "bytes");

        const bool hasRange = request.has("Range") && !faults.ignoreRange;
        int64_t first = 0, last = size - 1;
        bool satisfiable = true;
        bool ranged = hasRange && parseRange(request.get("Range"), size, first, last, satisfiable);
        if (ranged && !satisfiable) {
            response.set("Content-Range", "bytes */" + Poco::NumberFormatter::format(size));
            response.setContentLength64(0);
            record.status = HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE;
            // Recorded before sending, so that a client holding the answer already finds it in
            // requests().
            state_->record(record);
            response.setStatusAndReason(HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
            response.send();
            return;
        }

        int64_t gzSize = 0;
        // Looks at the header itself and not at hasRange, so a request with a Range gets the plain
        // file even when ignoreRange is set. The suffix test keeps a ".gz" file from being
        // replaced by a ".gz.gz" one.
        if (!request.has("Range") && faults.gzipStatic && acceptsGzip(record.acceptEncoding) &&
            !Poco::endsWith(file, std::string(".gz")) && isRegular(file + ".gz", gzSize)) {
            file += ".gz";
            size = gzSize;
            first = 0;
            last = size - 1;
            response.set("Content-Encoding", "gzip");
            response.set("Vary", "Accept-Encoding");
            record.contentEncoding = "gzip";
        }

        // Both ends are inclusive: 500 to 999 makes 500 bytes.
        const int64_t length = ranged ? last - first + 1 : size;
        if (ranged) {
            response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
            std::string contentRange;
            if (!state_->takeContentRange(path, contentRange))
                contentRange = "bytes " + Poco::NumberFormatter::format(first) + "-" +
                               Poco::NumberFormatter::format(last) + "/" +
                               Poco::NumberFormatter::format(size);
            // An injected empty value makes a partial answer without the header.
            if (!contentRange.empty())
                response.set("Content-Range", contentRange);
        } else {
            // Injected statuses apply to whole-file answers; a partial answer stays 206.
            auto status = faults.statuses.find(path);
            response.setStatusAndReason(status != faults.statuses.end()
                                            ? static_cast<HTTPResponse::HTTPStatus>(status->second)
                                            : HTTPResponse::HTTP_OK);
            first = 0;
        }
        response.setContentLength64(length);
        record.status = response.getStatus();

        const bool head = record.method == "HEAD";
        // HEAD has no body to damage, so it must not use up a cut or corruption count.
        const int64_t cutAfter = head ? -1 : state_->takeCut(path, length);
        const int64_t corruptAt = head ? -1 : state_->takeCorrupt(path, length);
        // The connection is shut down after the cut, so it cannot be offered for another request.
        if (cutAfter >= 0)
            response.setKeepAlive(false);
        state_->record(record);

        int fd = head ? -1 : ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (!head && fd < 0) {
            sendError(response, record, HTTPResponse::HTTP_NOT_FOUND);
            return;
        }
        std::ostream& out = response.send();
        if (head)
            return;

        // chunkBytes matters only with a delay; otherwise 64 KiB blocks are used. The minimum of 1
        // keeps the buffer from being empty.
        const size_t chunk =
            faults.chunkDelayMs > 0 ? static_cast<size_t>(std::max(faults.chunkBytes, 1)) : 65536;
        std::vector<char> buffer(chunk);
        int64_t sent = 0;
        // Content-Length still announces the full length, so the client can tell that a cut body
        // is incomplete.
        const int64_t limit = cutAfter >= 0 ? cutAfter : length;
        while (sent < limit && out.good()) {
            size_t want = static_cast<size_t>(std::min<int64_t>(limit - sent, static_cast<int64_t>(chunk)));
            // Reads at an explicit offset, so a range needs no seek and a short read simply
            // continues from sent.
            ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(first + sent));
            // A read interrupted by a signal is repeated; end of file or another error ends the
            // body early.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Acts on the one chunk that holds the offset. For corruptAt 70000 with 65536-byte
            // chunks, that is index 4464 of the second chunk.
            if (corruptAt >= sent && corruptAt < sent + n)
                buffer[static_cast<size_t>(corruptAt - sent)] ^= static_cast<char>(0xFF);
            out.write(buffer.data(), n);
            sent += n;
            if (faults.chunkDelayMs > 0) {
                // Without the flush the bytes could wait in the stream's buffer, and the pauses
                // would not space out what the client receives.
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(faults.chunkDelayMs));
            }
        }
        ::close(fd);
        if (cutAfter >= 0) {
            // The bytes before the cut have to leave the stream's buffer before the socket is shut
            // down. The client may already have closed its side, so a failing shutdown is ignored.
            out.flush();
            try {
                socket.shutdown();
            } catch (const Poco::Exception&) {
            }
        }
    }

private:
    // Records the request and sends a small HTML page. HEAD gets the same headers, including the
    // page's length, but no text.
    void sendError(Poco::Net::HTTPServerResponse& response, RequestRecord& record,
                   HTTPResponse::HTTPStatus status)
    {
        record.status = status;
        state_->record(record);
        response.setStatusAndReason(status);
        response.setContentType("text/html");
        std::string text = "<html><head><title>" + Poco::NumberFormatter::format(static_cast<int>(status)) +
                           " " + HTTPResponse::getReasonForStatus(status) + "</title></head><body><h1>" +
                           HTTPResponse::getReasonForStatus(status) + "</h1></body></html>\n";
        response.setContentLength64(static_cast<Poco::Int64>(text.size()));
        std::ostream& out = response.send();
        if (record.method != "HEAD")
            out << text;
    }

    std::shared_ptr<DataServer::State> state_;
};

class HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(std::shared_ptr<DataServer::State> state) : state_(std::move(state)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // The Poco server deletes the handler once the request is done.
        return new FileHandler(state_);
    }

private:
    std::shared_ptr<DataServer::State> state_;
};

} // namespace

// server runs on pool's threads, so it must be destroyed first; declaring pool before it gives
// that order in implicit destruction too. Both are null until start has run.
struct DataServer::Impl {
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    uint16_t port = 0;
    bool secure = false;
};

namespace {

// Connections that the kernel holds until they are accepted.
const int kBacklog = 256;

// A time-out of at least 1 ms.
Poco::Timespan milliseconds(int ms)
{
    // Timespan counts microseconds: 5000 ms becomes 5000000. The cast comes before the
    // multiplication, so large values do not overflow int, and zero or negative input becomes 1
    // ms.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(std::max(ms, 1)) * 1000);
}

} // namespace

DataServer::DataServer(const Options& options)
    : options_(options), state_(std::make_shared<State>()), impl_(new Impl)
{
    // Nothing is bound yet; the port and the final URL are known after start.
    state_->root = options.root;
    state_->requestTimeout = milliseconds(options.requestTimeoutMs);
}

DataServer::~DataServer()
{
    stop();
}

void DataServer::start()
{
    // A second call while the server is running changes nothing.
    if (impl_->server)
        return;
    Poco::Net::SocketAddress address("127.0.0.1", options_.port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    // With just one of the two files set, the server speaks plain HTTP.
    if (!options_.certificateFile.empty() && !options_.privateKeyFile.empty()) {
        // SSL set-up is global to the process, so it runs once however many servers are started.
        static std::once_flag once;
        std::call_once(once, [] { Poco::Net::initializeSSL(); });
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::SERVER_USE, options_.privateKeyFile,
                                   options_.certificateFile, "", Poco::Net::Context::VERIFY_NONE);
        socket.reset(new Poco::Net::SecureServerSocket(address, kBacklog, context));
        impl_->secure = true;
    } else {
        socket.reset(new Poco::Net::ServerSocket(address, kBacklog));
    }
    // Asked from the bound socket, because port 0 in the options lets the system pick one.
    impl_->port = socket->address().port();

    const int threads = std::max(options_.threads, 1);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(threads);
    // The queue limit equals the thread limit: with 128, up to 128 connections are served and as
    // many more can wait.
    params->setMaxQueued(threads);
    params->setKeepAlive(true);
    params->setMaxKeepAliveRequests(std::max(options_.maxKeepAliveRequests, 1));
    params->setKeepAliveTimeout(milliseconds(options_.keepAliveTimeoutMs));
    params->setTimeout(state_->requestTimeout);
    params->setServerName("dataserver");
    impl_->pool.reset(new Poco::ThreadPool(2, threads + 2));
    // The Poco server takes ownership of the factory and keeps its own handle to the listening
    // socket, so the local unique_ptr may end with this method.
    impl_->server.reset(new Poco::Net::HTTPServer(new HandlerFactory(state_), *impl_->pool, *socket, params));
    impl_->server->start();
}

void DataServer::stop()
{
    if (!impl_->server)
        return;
    // Aborts the connections in progress too. The server goes before the pool whose threads it
    // uses, and joinAll waits for those threads before the pool is destroyed. A second call
    // returns above, since server is then null.
    impl_->server->stopAll(true);
    impl_->server.reset();
    impl_->pool->joinAll();
    impl_->pool.reset();
}

uint16_t DataServer::port() const
{
    // Zero before start.
    return impl_->port;
}

std::string DataServer::baseUrl() const
{
    return std::string(impl_->secure ? "https" : "http") +
           "://127.0.0.1:" + Poco::NumberFormatter::format(port());
}

void DataServer::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces the whole set, counters included, so what was left of earlier counts is lost.
    state_->faults = faults;
}

Faults DataServer::faults() const
{
    // The counts returned are the live ones, so they show how many applications of a fault remain.
    return state_->snapshot();
}

std::vector<RequestRecord> DataServer::requests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Copied under the lock, so the caller can walk the list while handlers keep adding to the
    // original.
    return state_->requests;
}

void DataServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
}

std::string DataServer::contentTypeFor(const std::string& name)
{
    // Built once on first use; C++ makes that initialisation thread-safe, which matters because
    // handler threads call this concurrently.
    static const std::map<std::string, std::string> types = {
        {"json", "application/json"}, {"gz", "application/x-gzip"}, {"txt", "text/plain"},
        {"cl", "text/plain"},         {"vs", "text/plain"},         {"fs", "text/plain"},
        {"glsl", "text/plain"},       {"xml", "application/xml"},   {"html", "text/html"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"ogv", "video/ogg"},         {"ogg", "video/ogg"},         {"sqlite", "application/octet-stream"},
    };
    std::string::size_type slash = name.rfind('/');
    std::string::size_type dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/data" has no extension. For
    // "a.json.gz" the last dot counts, giving the gz type.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    auto it = types.find(Poco::toLower(name.substr(dot + 1)));
    return it != types.end() ? it->second : "application/octet-stream";
}

} // namespace dataserver
