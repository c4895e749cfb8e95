// The manifest, the comparison with the local folder and the pieces that
// the downloads share (sessions, the cancellable copy, MD5).

#include <syncdir/syncdir_http.h>

#include "describe.h"
#include "fileutil.h"

#include <zo/format.h>
#include <zo/log.h>

#include <Poco/Crypto/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace syncdir {

namespace {

// The text after the last "." of the last "/"-separated segment.
std::string lastSegmentExtension(const std::string& requestTarget)
{
    // With the target "/data/list.xml.gz" the segment is "list.xml.gz" and the result "gz".
    // Cutting at the slash first keeps a dot in a folder name from counting: "/v1.2/list" gives an
    // empty string.
    std::string::size_type slash = requestTarget.rfind('/');
    std::string segment = slash == std::string::npos ? requestTarget : requestTarget.substr(slash + 1);
    std::string::size_type dot = segment.rfind('.');
    return dot == std::string::npos ? std::string() : segment.substr(dot + 1);
}

void initializeTls()
{
    // The flag is static, so the TLS setup runs once per process however many sessions are opened.
    // If the setup throws, call_once leaves the flag unset and the next caller tries again.
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
}

} // namespace

namespace detail {

void setUserAgent(Poco::Net::HTTPRequest& request)
{
    request.set("User-Agent", "SyncDirHttp");
}

} // namespace detail

SyncDirHttp::SyncDirHttp() : md5_(new Poco::Crypto::DigestEngine("MD5")), freeSpace_(detail::freeBytes) {}

SyncDirHttp::~SyncDirHttp() = default;

bool SyncDirHttp::init(const std::string& source, const std::string& target)
{
    source_ = Poco::URI(source);
    Poco::URI targetUri(target);
    const std::string& path = targetUri.getPath();
    const std::string& host = targetUri.getHost();
    const std::string& scheme = targetUri.getScheme();
    // Both a plain absolute path and a file URI pass, the latter with no host or with localhost. A
    // zero byte is refused because the path goes to stat() as a C string, which would end there
    // and test a different folder.
    bool ok = (scheme.empty() || scheme == "file") && (host.empty() || host == "localhost") &&
              !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
    Poco::Path folder;
    if (ok) {
        folder = Poco::Path(path, Poco::Path::PATH_UNIX);
        // A trailing slash already marks the path as a folder, so it is accepted without looking
        // at the disk. Without one, the path must exist and be a directory. makeDirectory() then
        // turns the last name into a folder name, so that toString() ends in a slash and file
        // names can be appended to it.
        if (path.back() != '/') {
            struct stat st;
            ok = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            folder.makeDirectory();
        }
    }
    if (!ok) {
        zo::log::Logger::log(zo::log::kWarning, "targetUri must be absolute directory path");
        return false;
    }
    // The folder is stored only after every test has passed, so a refused target leaves the
    // earlier folder in place. An empty source is allowed: connect() then reports an error, while
    // connectKept() can still work from the kept manifest.
    targetFolder_ = folder;
    offline_ = source.empty();
    return true;
}

std::unique_ptr<Poco::Net::HTTPClientSession> SyncDirHttp::openSession(int timeoutSeconds) const
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (source_.getScheme() == "https") {
        initializeTls();
        // Strict verification makes the handshake fail unless the server's certificate checks out.
        // The final true loads the system's default authorities in addition to those at
        // caLocation_, and 9 is the longest certificate chain accepted.
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::CLIENT_USE, "", "", caLocation_, Poco::Net::Context::VERIFY_STRICT, 9, true);
        session.reset(new Poco::Net::HTTPSClientSession(source_.getHost(), source_.getPort(), context));
    } else {
        session.reset(new Poco::Net::HTTPClientSession(source_.getHost(), source_.getPort()));
    }
    // One connection serves every request of a sync.
    session->setKeepAlive(true);
    // Zero or less leaves Poco's default timeout in force, which is what readManifest() asks for.
    if (timeoutSeconds > 0)
        session->setTimeout(Poco::Timespan(timeoutSeconds, 0));
    return session;
}

SyncResult SyncDirHttp::connect()
{
    SyncResult result;
    result.source = source_.toString();
    result.target = targetFolder_.toString();
    tracker_.reset();
    try {
        if (offline_) {
            result.code = -1;
            result.message = "No source to fetch a manifest from.";
            status_ = result;
            return status_;
        }
        // The result is filled in by reference, so source and target stay set even when the read
        // throws. The handler then only has to add the code and the message.
        readManifest(result);
    } catch (const std::exception& e) {
        result.code = -1;
        result.message = detail::describe(e);
    }
    status_ = result;
    return status_;
}

void SyncDirHttp::readManifest(SyncResult& result)
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session = openSession(0);
    std::string requestTarget = source_.getPathEtc();
    if (requestTarget.empty())
        requestTarget = "/";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, requestTarget,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    detail::setUserAgent(request);
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    // The body stream belongs to the session, so the session must stay alive until the copy below
    // has finished.
    std::istream& body = session->receiveResponse(response);

    // From here on the earlier manifest is gone, so that a return for an error status, a cancel or
    // an oversized text leaves no old items for check() to work on.
    items_.clear();
    streamLocation_.clear();
    fetchedManifest_.clear();
    // An error page is not the manifest, whatever its body says.
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) {
        result.code = -1;
        result.message = zo::format::str("The manifest could not be fetched: %s %s",
                                         static_cast<int>(response.getStatus()), response.getReason());
        return;
    }

    // Either sign is enough: the name in the request or the type that the server declares.
    bool compressed = lastSegmentExtension(requestTarget) == "gz" ||
                      response.get("Content-Type", "") == "application/x-gzip";
    // The copy may take one byte more than the maximum, which is how an oversized manifest is told
    // from one of exactly the maximum size. For a compressed manifest the limit counts inflated
    // bytes, so a small download cannot grow without bound in memory.
    std::ostringstream text;
    if (compressed) {
        Poco::InflatingInputStream inflater(body, Poco::InflatingStreamBuf::STREAM_GZIP);
        copyStream(inflater, text, nullptr, kMaxManifestBytes + 1);
    } else {
        copyStream(body, text, nullptr, kMaxManifestBytes + 1);
    }
    // A cancelled copy ends early without an error, so this test has to come before the parsing,
    // or a truncated text would be taken for the manifest.
    if (cancelled_) {
        result.code = 1;
        result.message = "User cancelled";
        return;
    }
    if (static_cast<int64_t>(text.tellp()) > kMaxManifestBytes) {
        result.code = -1;
        result.message = "The manifest is too large.";
        return;
    }

    // The text is held back until the parser has accepted it. What keepManifest() later writes is
    // therefore a parsed manifest in its inflated form, which connectKept() can read without
    // unpacking.
    std::string manifest = text.str();
    takeManifest(manifest, result);
    if (result.code == 0)
        fetchedManifest_ = std::move(manifest);
}

void SyncDirHttp::takeManifest(const std::string& text, SyncResult& result)
{
    // Shared by the fetched and the kept manifest. The figures and items are taken over whatever
    // the parser's code is, so callers must look at result.code before relying on them.
    Manifest manifest;
    const SyncOutcome parsed = parseManifest(text, source_, targetFolder_, manifest);
    result.code = parsed.code;
    result.message = parsed.message;
    result.lastUpdate = manifest.lastUpdate;
    result.fileCount = manifest.fileCount;
    result.transferBytes = manifest.transferBytes;
    result.bytes = manifest.bytes;
    items_ = std::move(manifest.items);
    streamLocation_ = manifest.streamLocation;
}

SyncResult SyncDirHttp::connectKept()
{
    SyncResult result;
    result.source = keptManifestPath(targetFolder_.toString());
    result.target = targetFolder_.toString();
    tracker_.reset();
    items_.clear();
    streamLocation_.clear();
    // With no fetched text, keepManifest() returns at once, so a check() that follows does not
    // write the kept manifest over itself.
    fetchedManifest_.clear();
    try {
        std::string modified;
        // An empty path and a negative size both end in the same answer, that nothing is kept. The
        // size is tested before the file is read, so an oversized one is never loaded.
        const int64_t size = result.source.empty() ? -1 : detail::regularFileSize(result.source, &modified);
        if (size < 0) {
            result.code = -1;
            result.message = "No complete synchronization is kept.";
        } else if (size > kMaxManifestBytes) {
            result.code = -1;
            result.message = "The kept manifest is too large.";
        } else {
            std::string text;
            text.reserve(static_cast<size_t>(size));
            detail::readFileChunks(result.source,
                                   [&text](const char* data, size_t n) { text.append(data, n); });
            takeManifest(text, result);
            result.keptAt = modified;
        }
    } catch (const std::exception& e) {
        result.code = -1;
        result.message = detail::describe(e);
    }
    status_ = result;
    return status_;
}

void SyncDirHttp::keepManifest()
{
    const std::string kept = keptManifestPath(targetFolder_.toString());
    if (kept.empty() || fetchedManifest_.empty())
        return;
    // The text goes to a side file that takes the kept name only after it is written and closed. A
    // failure on the way leaves the previously kept manifest untouched. Errors end in a warning,
    // since the synchronization itself does not depend on this file.
    const std::string aside = kept + ".part";
    try {
        detail::FileWriteBuf file;
        file.openSide(aside, false);
        std::ostream out(&file);
        out.write(fetchedManifest_.data(), static_cast<std::streamsize>(fetchedManifest_.size()));
        if (!out)
            throw std::runtime_error("cannot write " + aside + ": " + file.error());
        file.close();
        detail::renameFile(aside, kept);
    } catch (const std::exception& e) {
        try {
            detail::removeFile(aside);
        } catch (const std::exception&) {
            // The next keep replaces it.
        }
        zo::log::Logger::log(
            zo::log::kWarning,
            zo::format::str("The manifest of the synchronization is not kept: %s", detail::describe(e)));
    }
}

void SyncDirHttp::dropKeptManifest()
{
    const std::string kept = keptManifestPath(targetFolder_.toString());
    if (kept.empty())
        return;
    try {
        detail::removeFile(kept);
    } catch (const std::exception& e) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("The kept manifest cannot be removed: %s", detail::describe(e)));
    }
}

SyncResult SyncDirHttp::check()
{
    // The totals from the manifest give way to the totals of what is still to be fetched, so
    // connect() or connectKept() must have run first.
    status_.fileCount = 0;
    status_.transferBytes = 0;
    status_.bytes = 0;
    status_.firstFiles.clear();
    const std::string folder = targetFolder_.toString();
    try {
        for (SyncItem& item : items_) {
            if (cancelled_)
                break;
            // Set afresh for each item, so check() can be repeated after the folder or the chosen
            // properties have changed.
            item.wanted = matchesProperties(item);
            if (!item.wanted)
                continue;
            // A file reached through a link is not the folder's own.
            const std::string path = item.target.toString();
            // The tests run from cheap to costly: the file is read for its MD5 only when no link
            // is on the way and the size already matches.
            if (!detail::linkOnTheWay(folder, detail::innerFolders(targetFolder_, item.target)) &&
                detail::regularFileSize(path) == item.size && computeMd5(path) == item.md5) {
                item.wanted = false;
                continue;
            }
            // The two sums differ where an item is transferred in another size than it has on
            // disk.
            status_.transferBytes += item.transferSize();
            status_.bytes += item.size;
            status_.fileCount += 1;
            if (status_.firstFiles.size() < kNamedFiles)
                status_.firstFiles.push_back(
                    path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path);
        }
    } catch (const std::exception& e) {
        // The items counted before the failure stay in the totals, so the figures are partial when
        // the code is -1.
        status_.code = -1;
        status_.message = detail::describe(e);
    }
    // A folder that already holds every wanted file is complete.
    if (!cancelled_ && status_.code == 0 && status_.fileCount == 0)
        keepManifest();
    return status_;
}

void SyncDirHttp::cancel()
{
    // This only raises the flag. check() looks at it between items and copyStream() between
    // chunks, so a read that is under way finishes first.
    cancelled_ = true;
}

bool SyncDirHttp::isCancelled()
{
    return cancelled_;
}

SyncProgress SyncDirHttp::progress()
{
    return tracker_.snapshot();
}

void SyncDirHttp::addProperty(const std::string& tag)
{
    properties_.insert(tag);
}

bool SyncDirHttp::matchesProperties(const SyncItem& item) const
{
    // An item without a property is always wanted, and with no property added every item is.
    // Otherwise the item's whole string must equal an added one: with only "a" added, an item
    // marked "b" is left out.
    return item.properties.empty() || properties_.empty() || properties_.count(item.properties) > 0;
}

std::string SyncDirHttp::computeMd5(const std::string& path)
{
    // The engine is shared by all calls, and the reset discards what a read that threw midway may
    // have left in it. For the same reason two calls must not overlap.
    md5_->reset();
    detail::readFileChunks(path, [this](const char* data, size_t n) { md5_->update(data, n); });
    return Poco::DigestEngine::digestToHex(md5_->digest());
}

int64_t SyncDirHttp::copyStream(std::istream& in, std::ostream& out, std::ostream* second, int64_t limit)
{
    // The buffer is a member and is reused, so one object can run only one copy at a time.
    copyBuffer_.resize(detail::kCopyBytes);
    char* const buffer = copyBuffer_.data();
    int64_t total = 0;
    auto next = [&]() -> std::streamsize {
        std::streamsize want = static_cast<std::streamsize>(copyBuffer_.size());
        // A negative limit means no limit. With a limit of 10 and 7 bytes copied, at most 3 more
        // are requested; at 10 the answer is 0, which ends the loop.
        if (limit >= 0 && limit - total < want)
            want = static_cast<std::streamsize>(limit - total);
        if (want <= 0)
            return 0;
        // The last read usually comes up short and sets the stream's fail state, yet gcount()
        // still tells how many bytes arrived. They are written before the loop looks at the state.
        in.read(buffer, want);
        return in.gcount();
    };
    std::streamsize n = next();
    while (n > 0 && !cancelled_) {
        total += n;
        out.write(buffer, n);
        tracker_.advance(n);
        if (second)
            second->write(buffer, n);
        // Neither a failed write nor a cancel is reported by the return value, so callers must
        // check the stream and the flag themselves.
        if (in.good() && out.good() && !cancelled_)
            n = next();
        else
            break;
    }
    return total;
}

} // namespace syncdir
