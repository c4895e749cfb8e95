// The manifest, the comparison with the local folder and the pieces that
// the downloads share (sessions, the cancellable copy, MD5).

#include <syncdir/syncdir_http.h>

#include "fileutil.h"

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>
#include <zo/require.h>

#include <Poco/Crypto/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace syncdir {

namespace {

// A manifest is read into memory whole; anything larger is refused.
const int64_t kMaxManifestBytes = int64_t(256) << 20;
// Sizes beyond 2^53 cannot be exact JSON numbers.
const double kMaxSize = 9007199254740992.0;

const char* const kSourceFile = "frameworks/syncdir/src/syncdir_http";
const char* const kConnectFunction = "syncdir::SyncDirHttp::connect";

// The manifest's requirement checks: a failure ends connect as a failed
// source, whatever the build configuration.
void requirement(bool ok, const char* expression, int line)
{
    if (!ok)
        zo::require_exception_core(expression, kSourceFile, line, kConnectFunction);
}

// Everything up to and including the last "/", at least "/".
std::string folderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return "/";
    std::string folder = path.substr(0, slash + 1);
    if (folder.front() != '/')
        folder.insert(folder.begin(), '/');
    return folder;
}

// The text after the last "." of the last "/"-separated segment.
std::string lastSegmentExtension(const std::string& requestTarget)
{
    std::string::size_type slash = requestTarget.rfind('/');
    std::string segment = slash == std::string::npos ? requestTarget : requestTarget.substr(slash + 1);
    std::string::size_type dot = segment.rfind('.');
    return dot == std::string::npos ? std::string() : segment.substr(dot + 1);
}

// A JSON number truncated toward zero; `fallback` for anything else and for
// values that no exact size can have.
int64_t truncatedNumber(const zo::JsonValue& value, int64_t fallback)
{
    if (!value.isNumber())
        return fallback;
    double d = std::trunc(value.number());
    if (!(d >= -kMaxSize && d <= kMaxSize))
        return fallback;
    return static_cast<int64_t>(d);
}

std::string describe(const std::exception& e)
{
    if (const Poco::Exception* pe = dynamic_cast<const Poco::Exception*>(&e))
        return pe->displayText();
    return e.what();
}

void initializeTls()
{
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

SyncDirHttp::SyncDirHttp() : md5_(new Poco::Crypto::DigestEngine("MD5")) {}

SyncDirHttp::~SyncDirHttp() = default;

bool SyncDirHttp::init(const std::string& source, const std::string& target)
{
    source_ = Poco::URI(source);
    Poco::URI targetUri(target);
    const std::string& path = targetUri.getPath();
    const std::string& host = targetUri.getHost();
    const std::string& scheme = targetUri.getScheme();
    bool ok = (scheme.empty() || scheme == "file") && (host.empty() || host == "localhost") &&
              !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
    Poco::Path folder;
    if (ok) {
        folder = Poco::Path(path, Poco::Path::PATH_UNIX);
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
    targetFolder_ = folder;
    return true;
}

std::unique_ptr<Poco::Net::HTTPClientSession> SyncDirHttp::openSession(int timeoutSeconds) const
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (source_.getScheme() == "https") {
        initializeTls();
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::CLIENT_USE, "", "", caLocation_, Poco::Net::Context::VERIFY_STRICT, 9, true);
        session.reset(new Poco::Net::HTTPSClientSession(source_.getHost(), source_.getPort(), context));
    } else {
        session.reset(new Poco::Net::HTTPClientSession(source_.getHost(), source_.getPort()));
    }
    // One connection serves every request of a sync.
    session->setKeepAlive(true);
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
        readManifest(result);
    } catch (const std::exception& e) {
        result.code = -1;
        result.message = describe(e);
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
    std::istream& body = session->receiveResponse(response);

    bool compressed = lastSegmentExtension(requestTarget) == "gz" ||
                      response.get("Content-Type", "") == "application/x-gzip";
    std::ostringstream text;
    if (compressed) {
        Poco::InflatingInputStream inflater(body, Poco::InflatingStreamBuf::STREAM_GZIP);
        copyStream(inflater, text, nullptr, kMaxManifestBytes + 1);
    } else {
        copyStream(body, text, nullptr, kMaxManifestBytes + 1);
    }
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

    zo::JsonValue root;
    zo::Result parsed;
    root.fromString(text.str(), parsed);
    if (!parsed.ok()) {
        result.code = -1;
        result.message = "Failed to parse response (JSON error)";
        return;
    }

    items_.clear();
    int64_t version = truncatedNumber(root["version"], -1);
    if (version < 3 || version > 5) {
        result.code = -1;
        result.message = "Version mismatch.";
        return;
    }
    const zo::JsonValue& compression = root["compression"];
    if (compression.isString())
        requirement(compression.string() == "gzip", "compression == \"gzip\"", __LINE__);
    if (root["last_update"].isString())
        result.lastUpdate = root["last_update"].string();

    const zo::JsonValue& stream = root["stream"];
    streamLocation_.clear();
    if (stream.isString() && !stream.string().empty()) {
        Poco::URI location;
        location.setPath(folderOf(source_.getPath()) + stream.string());
        streamLocation_ = location.getPathEtc();
    }

    const zo::JsonValue& required = root["files"]["required"];
    result.fileCount = static_cast<int32_t>(required.size());

    Poco::URI base;
    if (root["base"].isString()) {
        base = Poco::URI(source_, root["base"].string());
    } else {
        base = source_;
        base.setPath(folderOf(source_.getPath()) + contentFolder_);
    }
    base.setScheme(source_.getScheme());
    const std::string baseFolder = folderOf(base.getPath());
    const std::vector<std::string> targetDirs = [this] {
        std::vector<std::string> dirs;
        for (int i = 0; i < targetFolder_.depth(); ++i)
            dirs.push_back(targetFolder_[i]);
        return dirs;
    }();

    for (size_t i = 0; i < required.size(); ++i) {
        const zo::JsonValue& entry = required[i];
        const zo::JsonValue& path = entry["path"];
        if (!path.isString()) {
            result.code = -1;
            result.message = "Schema error. Missing \"path\" element.";
            return;
        }
        const std::string entryPath = path.string();
        SyncItem item;
        Poco::URI url(base);
        url.setPath(baseFolder + entryPath);
        item.url = url.toString();
        if (entry["md5"].isString())
            item.md5 = entry["md5"].string();
        item.size = truncatedNumber(entry["size"], -1);
        requirement(item.size >= 0, "item.size >= 0", __LINE__);
        item.zsize = truncatedNumber(entry["zsize"], -1);
        if (entry["zsize"].isNumber() && std::fabs(entry["zsize"].number()) > kMaxSize)
            throw std::runtime_error("Schema error. Invalid \"zsize\" of " + entryPath);
        item.compressed = item.zsize >= 1;
        result.transferBytes += item.transferSize();
        result.bytes += item.size;

        // The entry's path, with "." and ".." resolved, must stay inside the
        // target folder; the MD5 text becomes part of a file name.
        std::vector<std::string> components;
        bool inside =
            !entryPath.empty() && entryPath.front() != '/' && entryPath.find('\0') == std::string::npos;
        std::string::size_type start = 0;
        while (inside && start <= entryPath.size()) {
            std::string::size_type slash = entryPath.find('/', start);
            if (slash == std::string::npos)
                slash = entryPath.size();
            std::string component = entryPath.substr(start, slash - start);
            start = slash + 1;
            if (component.empty() || component == ".")
                continue;
            if (component == "..") {
                if (components.empty())
                    inside = false;
                else
                    components.pop_back();
                continue;
            }
            components.push_back(component);
        }
        if (!inside || components.empty())
            throw std::runtime_error("Schema error. The path leads out of the target folder: " + entryPath);
        if (item.md5.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            throw std::runtime_error("Schema error. Invalid \"md5\" element of " + entryPath);
        Poco::Path target(targetFolder_);
        for (size_t c = 0; c + 1 < components.size(); ++c)
            target.pushDirectory(components[c]);
        target.setFileName(components.back());
        item.target = target;

        if (entry["properties"].isString())
            item.properties = entry["properties"].string();
        items_.push_back(item);
    }
}

SyncResult SyncDirHttp::check()
{
    status_.fileCount = 0;
    status_.transferBytes = 0;
    status_.bytes = 0;
    try {
        for (SyncItem& item : items_) {
            if (cancelled_)
                break;
            item.wanted = matchesProperties(item);
            if (item.wanted) {
                // A file reached through a link is not the folder's own.
                const std::string path = item.target.toString();
                if (!detail::linkOnTheWay(targetFolder_.toString(),
                                          detail::innerFolders(targetFolder_, item.target)) &&
                    detail::regularFileSize(path) == item.size && computeMd5(path) == item.md5)
                    item.wanted = false;
            }
            if (item.wanted) {
                status_.transferBytes += item.transferSize();
                status_.bytes += item.size;
                status_.fileCount += 1;
            }
        }
    } catch (const std::exception& e) {
        status_.code = -1;
        status_.message = describe(e);
    }
    return status_;
}

void SyncDirHttp::cancel()
{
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
    return item.properties.empty() || properties_.empty() || properties_.count(item.properties) > 0;
}

std::string SyncDirHttp::computeMd5(const std::string& path)
{
    md5_->reset();
    detail::readFileChunks(path, [this](const char* data, size_t n) { md5_->update(data, n); });
    return Poco::DigestEngine::digestToHex(md5_->digest());
}

int64_t SyncDirHttp::copyStream(std::istream& in, std::ostream& out, std::ostream* second, int64_t limit)
{
    char buffer[8192];
    int64_t total = 0;
    auto next = [&]() -> std::streamsize {
        std::streamsize want = sizeof buffer;
        if (limit >= 0 && limit - total < want)
            want = static_cast<std::streamsize>(limit - total);
        if (want <= 0)
            return 0;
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
        if (in.good() && out.good() && !cancelled_)
            n = next();
        else
            break;
    }
    if (second)
        second->flush();
    return total;
}

} // namespace syncdir
