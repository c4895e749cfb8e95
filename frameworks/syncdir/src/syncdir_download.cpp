// The downloads: one request per file with resumption, or ranged requests
// into the concatenated stream; then the clean-up of stale files.
//
// A file is always written aside (its path, a dot and its expected MD5) and
// renamed over the final name only once its MD5 matches, so a failed or
// interrupted download never damages a good file.

#include <syncdir/syncdir_http.h>

#include "body_reader.h"
#include "describe.h"
#include "fileutil.h"

#include <zo/format.h>
#include <zo/log.h>

#include <Poco/Crypto/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/String.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>

namespace syncdir {

namespace {

// Decimal digits only; false for anything else and for values beyond int64.
bool parseDigits(const std::string& text, int64_t& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return true;
}

// The first byte position of a well-formed "Content-Range: bytes N-M/T"
// header (T may be "*"), or -1 when it is missing or malformed.
int64_t contentRangeStart(const Poco::Net::HTTPResponse& response)
{
    std::string value = Poco::trim(response.get("Content-Range", ""));
    if (Poco::icompare(value.substr(0, 6), "bytes ") != 0)
        return -1;
    value = Poco::trim(value.substr(6));
    const std::string::size_type dash = value.find('-');
    const std::string::size_type slash = value.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return -1;
    int64_t first = 0, last = 0, total = 0;
    if (!parseDigits(value.substr(0, dash), first) ||
        !parseDigits(value.substr(dash + 1, slash - dash - 1), last) || last < first)
        return -1;
    const std::string length = value.substr(slash + 1);
    if (length != "*" && (!parseDigits(length, total) || last >= total))
        return -1;
    return first;
}

// The body of a response as a stream: read straight from the connection
// when its length is known, else through the session's own stream.
class BodyStream {
public:
    BodyStream(Poco::Net::HTTPClientSession& session, const Poco::Net::HTTPResponse& response,
               std::istream& sessionStream)
        : stream_(&sessionStream)
    {
        if (detail::BodyReader::suits(response)) {
            reader_.reset(new detail::BodyReader(session, response.getContentLength64()));
            direct_.reset(new std::istream(reader_.get()));
            stream_ = direct_.get();
        }
    }
    std::istream& stream() { return *stream_; }

private:
    std::unique_ptr<detail::BodyReader> reader_;
    std::unique_ptr<std::istream> direct_;
    std::istream* stream_;
};

bool isGzipEncoded(const Poco::Net::HTTPResponse& response)
{
    return Poco::icompare(Poco::trim(response.get("Content-Encoding", "")), "gzip") == 0;
}

// After a response whose body was not read to its end, the connection
// cannot carry another request.
void dropUnreadBody(Poco::Net::HTTPClientSession& session, std::istream& body, bool cancelled)
{
    const bool consumed = body.eof() || (body.good() && body.peek() == std::char_traits<char>::eof());
    if (cancelled || body.bad() || !consumed)
        session.reset();
}

void dumpHeaders(const Poco::Net::HTTPRequest& request, const Poco::Net::HTTPResponse& response)
{
    std::cerr << "> " << request.getMethod() << ' ' << request.getURI() << ' ' << request.getVersion()
              << '\n';
    for (const auto& header : request)
        std::cerr << "> " << header.first << ": " << header.second << '\n';
    std::cerr << "< " << response.getVersion() << ' ' << static_cast<int>(response.getStatus()) << ' '
              << response.getReason() << '\n';
    for (const auto& header : response)
        std::cerr << "< " << header.first << ": " << header.second << '\n';
    std::cerr.flush();
}

} // namespace

SyncOutcome SyncDirHttp::sync()
{
    SyncOutcome outcome;
    try {
        tracker_.reset();
        tracker_.start(status_.fileCount, status_.bytes, status_.transferBytes);
        preparedFolders_.clear();
        if (!cancelled_ && status_.code != 0) {
            outcome.code = -1;
            outcome.message =
                status_.message.empty() ? std::string("No manifest was read.") : status_.message;
            return outcome;
        }
        if (!cancelled_ && offline_) {
            outcome.code = -1;
            outcome.message = "Nothing can be downloaded without a source.";
            return outcome;
        }
        if (!cancelled_)
            checkFreeSpace();
        // From here on the folder may match neither manifest until the end.
        if (!cancelled_ && status_.fileCount > 0)
            dropKeptManifest();
        if (!cancelled_) {
            if (streamLocation_.empty()) {
                zo::log::Logger::log(zo::log::kInfo, "syncing per file");
                syncPerFile();
            } else {
                zo::log::Logger::log(zo::log::kInfo, "syncing from stream");
                syncFromStream();
            }
        }
        if (cancelled_) {
            outcome.code = 1;
            outcome.message = "user cancelled";
        } else {
            removeStaleFiles();
            keepManifest();
        }
    } catch (const std::exception& e) {
        outcome.code = -1;
        outcome.message = detail::describe(e);
    }
    return outcome;
}

int64_t SyncDirHttp::bytesToWrite() const
{
    int64_t bytes = 0;
    for (const SyncItem& item : items_) {
        if (!item.wanted)
            continue;
        int64_t kept = 0;
        // Only a download per file resumes; a run of the stream writes its
        // side files afresh.
        if (streamLocation_.empty()) {
            const int64_t side = detail::regularFileSize(sidePathOf(item));
            if (side > 0 && side <= item.size)
                kept = side;
        }
        bytes += item.size - kept;
    }
    return bytes;
}

void SyncDirHttp::checkFreeSpace() const
{
    const int64_t needed = bytesToWrite();
    if (needed == 0)
        return;
    const std::string folder = targetFolder_.toString();
    const int64_t available = freeSpace_ ? freeSpace_(folder) : -1;
    if (available < 0) {
        zo::log::Logger::log(
            zo::log::kWarning,
            zo::format::str("The free space in %s cannot be told; downloading %s bytes", folder, needed));
        return;
    }
    if (needed > available)
        throw std::runtime_error(zo::format::str(
            "Not enough free space in %s: the files to download need %s bytes, %s bytes are free.", folder,
            needed, available));
}

// Each folder is created and checked once per sync (no link on the way).
void SyncDirHttp::prepareFolder(const SyncItem& item)
{
    std::string folder = item.target.parent().toString();
    if (preparedFolders_.count(folder))
        return;
    detail::createFolders(targetFolder_.toString(), detail::innerFolders(targetFolder_, item.target));
    preparedFolders_.insert(std::move(folder));
}

// Each file is verified while the next one is fetched: the connection does
// not wait for the digest of every file.
void SyncDirHttp::syncPerFile()
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session = openSession(0);
    // Two engines in turn: one for the file being verified, one for the
    // file being fetched.
    Poco::Crypto::DigestEngine engines[2] = {Poco::Crypto::DigestEngine("MD5"),
                                             Poco::Crypto::DigestEngine("MD5")};
    size_t turn = 0;
    std::unique_ptr<detail::PendingFile> pending;
    for (const SyncItem& item : items_) {
        if (cancelled_)
            break;
        if (!item.wanted)
            continue;
        prepareFolder(item);
        tracker_.beginFile(0, item);
        std::unique_ptr<detail::PendingFile> next;
        try {
            next = downloadFile(*session, item, engines[turn]);
        } catch (...) {
            // The file before this one was received whole: it still counts.
            if (pending)
                pending->finish();
            throw;
        }
        if (pending)
            pending->finish();
        pending = std::move(next);
        turn ^= 1;
    }
    // A file received completely is verified even after a cancel.
    if (pending)
        pending->finish();
}

std::unique_ptr<detail::PendingFile> SyncDirHttp::downloadFile(Poco::Net::HTTPClientSession& session,
                                                               const SyncItem& item,
                                                               Poco::DigestEngine& engine)
{
    const std::string finalPath = item.target.toString();
    const std::string sidePath = sidePathOf(item);

    // Only our own side file is resumed; anything else at its name is
    // replaced by a new one, never written through.
    engine.reset();
    std::unique_ptr<detail::PendingFile> pending(new detail::PendingFile(item, engine));
    detail::FileWriteBuf file;
    const int64_t sideSize = file.openSide(sidePath, true);
    if (sideSize > 0)
        file.readBack([&engine](const char* data, size_t n) { engine.update(data, n); });
    int64_t offset = std::max<int64_t>(sideSize, 0);

    zo::log::Logger::log(zo::log::kInfo, zo::format::str("downloading: %s [%s]", item.url, finalPath));

    Poco::URI url(item.url);
    url.setQuery("");
    url.setFragment("");
    std::string requestTarget = url.getPathEtc();
    if (requestTarget.empty())
        requestTarget = "/";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, requestTarget,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    detail::setUserAgent(request);
    if (offset > 0)
        request.set("Range", zo::format::str("bytes=%s-", offset));
    else
        request.set("Accept-Encoding", "gzip");
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);

    switch (response.getStatus()) {
    case Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT:
        // The bytes must continue the side file exactly where it ends.
        if (offset == 0 || contentRangeStart(response) != offset) {
            session.reset();
            throw std::runtime_error("network error: unexpected Content-Range \"" +
                                     response.get("Content-Range", "") + "\" for " + requestTarget);
        }
        break;
    case Poco::Net::HTTPResponse::HTTP_OK:
        engine.reset();
        offset = 0;
        file.openSide(sidePath, false);
        break;
    case Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE: {
        dropUnreadBody(session, body, false);
        file.close();
        std::string md5 = Poco::DigestEngine::digestToHex(engine.digest());
        if (sideSize == item.size && md5 == item.md5) {
            detail::renameFile(sidePath, finalPath);
            return nullptr;
        }
        // The good file that may be in place stays; only the side file goes.
        detail::removeFile(sidePath);
        throw std::runtime_error("cannot resume for partial file: " + sidePath);
    }
    default:
        session.reset();
        throw std::runtime_error("network error: " + response.getReason());
    }
    if (!file.isOpen())
        file.openSide(sidePath, false);

    BodyStream received(session, response, body);
    std::ostream out(&file);
    // One byte more than the file can have shows a body that is too long.
    const int64_t limit = std::max<int64_t>(item.size - offset, 0) + 1;
    int64_t copied = 0;
    if (isGzipEncoded(response)) {
        Poco::InflatingInputStream inflater(received.stream(), Poco::InflatingStreamBuf::STREAM_GZIP);
        copied = copyStream(inflater, out, &pending->digest(), limit);
    } else {
        copied = copyStream(received.stream(), out, &pending->digest(), limit);
    }
    file.close();
    dropUnreadBody(session, received.stream(), cancelled_);
    if (cancelled_)
        return nullptr; // the side file stays for a later resume
    pending->setReceived(offset + copied);
    return pending;
}

void SyncDirHttp::syncFromStream()
{
    std::vector<detail::Range> ranges = detail::buildRanges(this, items_);
    std::unique_ptr<Poco::Net::HTTPClientSession> session = openSession(15);
    for (detail::Range& range : ranges) {
        if (cancelled_)
            break;
        range.fetch(*session, streamLocation_, *md5_, tracker_);
    }
    if (!cancelled_)
        createEmptyFiles(ranges);
}

// Wanted empty files that no range covers need no request, but they are
// files of the folder all the same.
void SyncDirHttp::createEmptyFiles(const std::vector<detail::Range>& ranges)
{
    std::set<std::string> covered;
    for (const detail::Range& range : ranges)
        for (const SyncItem& item : range.items)
            covered.insert(item.target.toString());
    for (const SyncItem& item : items_) {
        if (cancelled_)
            break;
        if (!item.wanted || item.transferSize() != 0 || covered.count(item.target.toString()))
            continue;
        prepareFolder(item);
        tracker_.beginFile(0, item);
        md5_->reset();
        std::string md5 = Poco::DigestEngine::digestToHex(md5_->digest());
        if (md5 != item.md5)
            throw detail::ChecksumError(item.md5, md5, item.target.toString());
        const std::string sidePath = sidePathOf(item);
        detail::FileWriteBuf file;
        file.openSide(sidePath, false);
        file.close();
        detail::renameFile(sidePath, item.target.toString());
    }
}

void SyncDirHttp::removeStaleFiles()
{
    // A manifest without files says nothing about the folder: keep it all.
    if (items_.empty()) {
        zo::log::Logger::log(zo::log::kWarning, "the manifest lists no files: nothing is deleted");
        return;
    }
    std::vector<std::string> keep;
    for (const SyncItem& item : items_)
        if (matchesProperties(item))
            keep.push_back(item.target.toString());
    std::sort(keep.begin(), keep.end());

    std::vector<std::string> found;
    detail::listFiles(targetFolder_.toString(), found);
    std::sort(found.begin(), found.end());
    for (const std::string& path : found)
        if (!std::binary_search(keep.begin(), keep.end(), path))
            detail::removeFile(path);
}

namespace detail {

PendingFile::PendingFile(const SyncItem& item, Poco::DigestEngine& engine)
    : sidePath_(sidePathOf(item)), finalPath_(item.target.toString()), md5_(item.md5), size_(item.size),
      engine_(engine)
{
}

PendingFile::~PendingFile() = default;

std::ostream& PendingFile::digest()
{
    if (!digest_) {
        pipe_.reset(new DigestPipe(engine_));
        digest_.reset(new std::ostream(pipe_.get()));
    }
    return *digest_;
}

void PendingFile::finish()
{
    if (digest_)
        digest_->flush();
    const std::string md5 = Poco::DigestEngine::digestToHex(engine_.digest());
    if (md5 != md5_) {
        removeFile(sidePath_);
        throw std::runtime_error("download: checksum error: " + sidePath_);
    }
    // A file of another size than the manifest's would be fetched again at
    // every start, even when its MD5 is the one listed.
    if (received_ != size_) {
        removeFile(sidePath_);
        throw std::runtime_error(
            zo::format::str("download: size error: %s size: %s expected: %s", sidePath_, received_, size_));
    }
    renameFile(sidePath_, finalPath_);
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kTrace, "checksum ok");
#endif
}

std::vector<Range> buildRanges(SyncDirHttp* owner, const std::vector<SyncItem>& items)
{
    std::vector<Range> ranges;
    int64_t offset = 0;
    size_t i = 0;
    const size_t count = items.size();
    while (i < count) {
        while (i < count && !items[i].wanted) {
            offset += items[i].transferSize();
            ++i;
        }
        if (i >= count)
            break;
        Range range;
        range.begin = offset;
        range.owner = owner;
        while (i < count && items[i].wanted) {
            range.items.push_back(items[i]);
            offset += items[i].transferSize();
            ++i;
        }
        if (offset - range.begin != 0) {
            range.end = offset;
            ranges.push_back(std::move(range));
        }
    }
    return ranges;
}

void Range::fetch(Poco::Net::HTTPClientSession& session, const std::string& streamLocation,
                  Poco::DigestEngine& engine, ProgressTracker& tracker)
{
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, streamLocation,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Range", zo::format::str("bytes=%s-%s", begin, end - 1));
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    const int status = response.getStatus();
    if (status != Poco::Net::HTTPResponse::HTTP_OK &&
        status != Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT) {
        session.reset();
        throw std::runtime_error(Poco::Net::HTTPResponse::getReasonForStatus(
            static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status)));
    }
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("streaming: %s [%s-%s]", streamLocation, begin, end));
    dumpHeaders(request, response);

    // A server that ignores the range sends the stream from its start: the
    // bytes before the run are skipped, never written.
    int64_t skip = 0;
    if (status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT) {
        if (contentRangeStart(response) != begin) {
            session.reset();
            throw std::runtime_error("network error: unexpected Content-Range \"" +
                                     response.get("Content-Range", "") + "\" for " + streamLocation);
        }
    } else {
        skip = begin;
    }

    BodyStream received(session, response, body);
    std::unique_ptr<Poco::InflatingInputStream> inflater;
    std::istream* in = &received.stream();
    if (isGzipEncoded(response)) {
        inflater.reset(new Poco::InflatingInputStream(*in, Poco::InflatingStreamBuf::STREAM_GZIP));
        in = inflater.get();
    }
    std::vector<char>& buffer = owner->copyBuffer_;
    buffer.resize(kCopyBytes);
    while (skip > 0 && in->good() && !owner->isCancelled()) {
        in->read(buffer.data(), static_cast<std::streamsize>(std::min<int64_t>(skip, buffer.size())));
        if (in->gcount() <= 0)
            break;
        skip -= in->gcount();
    }
    if (skip > 0 && !owner->isCancelled())
        throw std::runtime_error("network error: the stream ended early: " + streamLocation);
    write(*in, engine, tracker);
    dropUnreadBody(session, received.stream(), owner->isCancelled());
}

void Range::write(std::istream& body, Poco::DigestEngine& engine, ProgressTracker& tracker)
{
    std::vector<char>& storage = owner->copyBuffer_;
    storage.resize(kCopyBytes);
    char* const buffer = storage.data();
    GzipMember member;
    int32_t index = 0;
    for (const SyncItem& item : items) {
        if (owner->isCancelled())
            break;
        if (item.compressed)
            member.reset(item.zsize);
        owner->prepareFolder(item);
        tracker.beginFile(index, item);
        ++index;

        const std::string finalPath = item.target.toString();
        const std::string sidePath = sidePathOf(item);
        FileWriteBuf file;
        file.openSide(sidePath, false);
        std::ostream out(&file);
        engine.reset();
        DigestPipe pipe(engine);
        std::ostream digest(&pipe);

        int64_t remaining = item.size;
        while (remaining > 0 && !owner->isCancelled()) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, storage.size()));
            size_t n = 0;
            if (item.compressed) {
                n = member.read(body, buffer, want);
            } else {
                body.read(buffer, static_cast<std::streamsize>(want));
                n = static_cast<size_t>(body.gcount());
            }
            if (n == 0)
                break;
            tracker.advance(static_cast<int64_t>(n));
            out.write(buffer, static_cast<std::streamsize>(n));
            digest.write(buffer, static_cast<std::streamsize>(n));
            remaining -= static_cast<int64_t>(n);
            if (!out.good())
                break;
        }
        if (item.compressed && !owner->isCancelled())
            member.finish(body);
        digest.flush();
        file.close();
        const std::string md5 = Poco::DigestEngine::digestToHex(engine.digest());
        if (owner->isCancelled())
            break; // the side file stays as far as it was written
        if (md5 != item.md5) {
            removeFile(sidePath);
            throw ChecksumError(item.md5, md5, finalPath);
        }
        // The stream ended (or the member inflated) short of the size.
        if (remaining != 0) {
            removeFile(sidePath);
            throw std::runtime_error(zo::format::str("size error: %s size: %s expected: %s", finalPath,
                                                     item.size - remaining, item.size));
        }
        renameFile(sidePath, finalPath);
    }
}

void listFiles(const std::string& folder, std::vector<std::string>& files)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    DIR* dir = ::opendir(base.c_str());
    if (!dir) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error("cannot list folder: " + base + ": " + std::strerror(errno));
    }
    std::vector<std::string> subfolders;
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = base + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode))
            subfolders.push_back(path + "/");
        else if (S_ISREG(st.st_mode))
            files.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders)
        listFiles(sub, files);
}

} // namespace detail
} // namespace syncdir
