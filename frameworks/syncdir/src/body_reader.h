#pragma once
// The body of an HTTP response of known length, read straight from the
// session's connection in large blocks.
//
// Poco's response stream refills a 4 KB buffer per read; this reader first
// hands out the bytes that the session buffered behind the header, then
// receives from the socket into the caller's own buffer. It ends at the
// announced length, or early when the connection ends. Once the whole body
// was read, the session can carry its next request.

#include <Poco/Buffer.h>

#include <cstdint>
#include <streambuf>

namespace Poco {
namespace Net {
class HTTPClientSession;
class HTTPResponse;
} // namespace Net
} // namespace Poco

namespace syncdir {
namespace detail {

class BodyReader : public std::streambuf {
public:
    // Whether a response's body can be read this way: a Content-Length and
    // no chunked transfer encoding.
    static bool suits(const Poco::Net::HTTPResponse& response);

    // Call right after receiveResponse, before anything reads the body.
    BodyReader(Poco::Net::HTTPClientSession& session, int64_t length);
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // Whether every byte of the body was read.
    bool complete() const { return remaining_ == 0 && gptr() == egptr(); }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    // Up to n bytes of the body into s; 0 at its end or the connection's.
    std::streamsize fetch(char* s, std::streamsize n);

    Poco::Net::HTTPClientSession& session_;
    int64_t remaining_;
    Poco::Buffer<char> drained_;
    size_t drainedAt_ = 0;
    char small_[4096]; // for reads that go through underflow
};

} // namespace detail
} // namespace syncdir
