// The loopback data server on its own: byte ranges, and clients that are
// slow, idle or gone cannot hold it.

#include <qcltest/syncdir_support.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace synctest;

namespace {

// Holds the parts of a response that the tests compare. An absent Content-Range header is stored
// as an empty string, so a plain 200 matches an expected "".
struct Answer {
    int status = 0;
    std::string contentRange;
    std::string body;
};

// One GET on a fresh connection, every step bounded by `timeoutMs`.
Answer get(uint16_t port, const std::string& path, const std::string& range, int timeoutMs = 5000)
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    // Timespan counts microseconds: 5000 ms becomes 5000000. The cast comes before the
    // multiplication because an int product would overflow above 2147483 ms.
    session.setTimeout(Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(timeoutMs) * 1000));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!range.empty())
        request.set("Range", range);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Answer answer;
    answer.status = response.getStatus();
    answer.contentRange = response.get("Content-Range", "");
    std::ostringstream body;
    // Reads the body to its end while the session, which owns the stream, is still alive.
    Poco::StreamCopier::copyStream(in, body);
    answer.body = body.str();
    return answer;
}

// Gives up after five seconds with an exception, which fails the calling test. Copies of a Poco
// socket share one connection, so it stays open when returned or put into a vector.
Poco::Net::StreamSocket connectTo(uint16_t port)
{
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(5, 0));
    return socket;
}

// Whether the server closes the connection within `waitMs` (reading and
// dropping whatever it answers first).
bool closedByServer(Poco::Net::StreamSocket& socket, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[512];
    while (std::chrono::steady_clock::now() < deadline) {
        // Polls in slices of 50 ms so that the deadline is checked again on a silent connection. A
        // close by the peer also makes the socket readable, and receiveBytes then returns 0.
        if (!socket.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ))
            continue;
        try {
            if (socket.receiveBytes(buffer, sizeof buffer) <= 0)
                return true;
        } catch (const Poco::Exception&) {
            return true; // reset
        }
    }
    return false;
}

// Gives each test its own folder with a 1000-byte file.bin. The server is not started in SetUp,
// because a test may first change the options it gets from defaults().
class DataServerTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(root_ / "file.bin", content_); }
    void start(const dataserver::DataServer::Options& options)
    {
        server_.reset(new dataserver::DataServer(options));
        server_->start();
    }
    dataserver::DataServer::Options defaults() const
    {
        dataserver::DataServer::Options options;
        options.root = root_.path();
        return options;
    }

    // Declared before server_, so it is destroyed after it: the folder outlives the server that
    // reads from it.
    TempDir root_;
    const std::string content_ = sampleBytes(1000, 50, false);
    std::unique_ptr<dataserver::DataServer> server_;
};

// Uses bounds around 2^64 = 18446744073709551616. Cut to 64 bits, 2^64 would become 0 and
// "bytes=0-2^64" would yield one byte instead of 1000.
TEST_F(DataServerTest, RangesBeyondTheEndNeverWrapAround)
{
    start(defaults());
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        size_t first, length; // of the body within the file
    };
    // With 1000 bytes the last offset is 999, and both bounds are inclusive: 10-19 is ten bytes,
    // and the suffix -5 starts at 1000 - 5 = 995. An end past the file is cut to 999, while a
    // start at 1000 or beyond gives 416 and an empty body.
    const Case cases[] = {
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=0-18446744073709551615", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=0-18446744073709551616", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=0-99999999999999999999999999", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=5-18446744073709551617", 206, "bytes 5-999/1000", 5, 995},
        {"bytes=-18446744073709551616", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=18446744073709551616-", 416, "bytes */1000", 0, 0},
        {"bytes=18446744073709551616-18446744073709551617", 416, "bytes */1000", 0, 0},
        {"bytes=+5-9", 200, "", 0, 1000}, // not a range this server reads: the whole file
    };
    for (const Case& c : cases) {
        Answer a = get(server_->port(), "/file.bin", c.range);
        EXPECT_EQ(c.status, a.status) << c.range;
        EXPECT_EQ(c.contentRange, a.contentRange) << c.range;
        EXPECT_EQ(c.length, a.body.size()) << c.range;
        EXPECT_TRUE(content_.substr(c.first, c.length) == a.body) << c.range;
    }
}

TEST_F(DataServerTest, SlowAndIdleConnectionsDoNotStarveAnotherClient)
{
    start(defaults());
    // Keeps the sockets open until the test ends; dropped earlier, they would no longer occupy the
    // server.
    std::vector<Poco::Net::StreamSocket> held;
    for (int i = 0; i < 100; ++i)
        held.push_back(connectTo(server_->port())); // idle: sends nothing
    for (int i = 0; i < 8; ++i) {
        held.push_back(connectTo(server_->port()));
        // The blank line that ends the headers is left out, so the server still has an unfinished
        // request on these eight connections.
        const std::string partial = "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        held.back().sendBytes(partial.data(), static_cast<int>(partial.size()));
    }
    // Well inside the time that the server grants a request.
    Answer a = get(server_->port(), "/file.bin", "", 3000);
    // Had the held connections blocked the server, get() would have thrown at its 3000 ms timeout
    // and failed the test before this line.
    EXPECT_EQ(200, a.status);
    EXPECT_TRUE(content_ == a.body);
}

TEST_F(DataServerTest, AConnectionWithoutACompleteRequestIsClosed)
{
    dataserver::DataServer::Options options = defaults();
    // Both limits are cut to 300 ms, so a close is due long before the 10000 ms that
    // closedByServer waits.
    options.requestTimeoutMs = 300;
    options.keepAliveTimeoutMs = 300;
    start(options);
    struct Case {
        const char* name;
        std::string sent;
    };
    // The third request ends with a blank line and is answered. HTTP/1.1 keeps the connection open
    // by default, so closedByServer drops the answer and goes on waiting for the close.
    const Case cases[] = {
        {"nothing", ""},
        {"a partial request", "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"a complete request, then nothing", "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        Poco::Net::StreamSocket socket = connectTo(server_->port());
        if (!c.sent.empty())
            socket.sendBytes(c.sent.data(), static_cast<int>(c.sent.size()));
        EXPECT_TRUE(closedByServer(socket, 10000)) << c.name;
    }
}

} // namespace
