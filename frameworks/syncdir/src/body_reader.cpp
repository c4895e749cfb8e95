/*
 * Serves an HTTP body of announced length through the stream buffer interface, counting down the
 * bytes still owed. Both read paths go through fetch, which empties the bytes taken from the
 * session's buffer before it touches the socket. Single-character reads are staged in a 4096-byte
 * buffer, while bulk reads land directly in the caller's memory.
 */
#include "body_reader.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace syncdir {
namespace detail {

bool BodyReader::suits(const Poco::Net::HTTPResponse& response)
{
    return response.getContentLength64() != Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH &&
           !response.getChunkedTransferEncoding();
}

BodyReader::BodyReader(Poco::Net::HTTPClientSession& session, int64_t length)
    : session_(session), remaining_(std::max<int64_t>(length, 0)), drained_(0)
{
    // Takes the bytes that arrived with the header out of the session; reading the socket without
    // them would skip the start of the body.
    session_.drainBuffer(drained_);
    setg(small_, small_, small_);
}

std::streamsize BodyReader::fetch(char* s, std::streamsize n)
{
    // Capping at what is owed leaves bytes of a later response unread. With 10000 owed and 3000
    // drained, a 10000-byte request gets 3000 here, and the next call up to 7000 from the socket.
    n = static_cast<std::streamsize>(std::min<int64_t>(n, remaining_));
    if (n <= 0)
        return 0;
    std::streamsize got = 0;
    if (drainedAt_ < drained_.size()) {
        got = static_cast<std::streamsize>(
            std::min<size_t>(static_cast<size_t>(n), drained_.size() - drainedAt_));
        std::memcpy(s, drained_.begin() + drainedAt_, static_cast<size_t>(got));
        drainedAt_ += static_cast<size_t>(got);
    } else {
        const int want = static_cast<int>(std::min<std::streamsize>(n, std::numeric_limits<int>::max()));
        got = session_.socket().receiveBytes(s, want);
        if (got <= 0) {
            remaining_ = 0; // the connection ended before the body did
            return 0;
        }
    }
    remaining_ -= got;
    return got;
}

BodyReader::int_type BodyReader::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const std::streamsize n = fetch(small_, sizeof small_);
    setg(small_, small_, small_ + n);
    return n > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize BodyReader::xsgetn(char* s, std::streamsize n)
{
    std::streamsize done = 0;
    // What underflow fetched comes first.
    if (gptr() < egptr()) {
        done = std::min<std::streamsize>(n, egptr() - gptr());
        std::memcpy(s, gptr(), static_cast<size_t>(done));
        gbump(static_cast<int>(done));
    }
    while (done < n) {
        const std::streamsize got = fetch(s + done, n - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

} // namespace detail
} // namespace syncdir
