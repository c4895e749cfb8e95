// The folder that the data-folder build assembles, served by the dataserver
// program, by nginx and over https, and synchronised from each.

#include <qcltest/syncdir_support.h>

#include <qcltest/child_process.h>

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the real data-folder build script on small generated sources, then checks what it publishes
// and what SyncDirHttp clients fetch from it over loopback. The fixture builds a folder before
// each of its tests, and the dataserver and nginx tests hand a base URL to the same helper, which
// synchronises, compares the local copy with the published tree and asks a second client whether
// anything is left to fetch. The last two tests do without the fixture and start a DataServer
// inside the test process, one with a hand-written file list over https, the other on the
// project's own folder. The nginx and project folder tests skip themselves when what they need is
// absent.
extern char** environ;

using namespace synctest;

namespace {

using Child = qcltest::ChildProcess;

// Waits for the program to end and returns its exit status. A failed spawn and a death by signal
// both give -1, so a caller that expects 0 catches either. posix_spawn does not search PATH, so
// argv must hold at least the path of the program.
int runCommand(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the call. The cast only satisfies the
    // parameter type of posix_spawn.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array has no length of its own; the null pointer marks its end.
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool acceptsConnections(uint16_t port)
{
    // Poco reports a refused or timed-out connection by an exception, which here only means "not
    // yet". The limit is 200000 microseconds, so one try costs at most about 0.2 seconds.
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(0, 200000));
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

std::string findNginx()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The sbin folders are often missing from an ordinary user's PATH. They are appended, so an
    // nginx found through PATH wins.
    path += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/nginx";
        // An unset PATH leaves the string starting with a colon, which yields an empty first
        // entry. Without the emptiness check that entry would be tried as /nginx.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// Sources of a small data folder, built with the repository's
// configuration into <tmp>/out.
class SyncDirBuiltFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sources cover the cases the layout test tells apart: files that get a gzip copy,
        // images that do not, an empty file, a placeholder that must not be published and a
        // generator script.
        writeFile(src_ / "src_cl/desktop/diag/copy.cl", sampleBytes(6000, 40, true));
        writeFile(src_ / "src_gl/common/common/fsq.vs", sampleBytes(300, 41, true));
        writeFile(src_ / "media/desktop/diag/logo_frame.png", sampleBytes(150000, 42, false));
        writeFile(src_ / "media/common/empty.dat", "");
        writeFile(src_ / "compare/top-results.sqlite", sampleBytes(40000, 43, true));
        writeFile(src_ / "localization/en.txt", "Hello=Hello\n");
        writeFile(src_ / "image/device/sample.png", sampleBytes(5000, 44, false));
        writeFile(src_ / "src_cl/.gitkeep", "");
        // The generator writes 256 * 800 = 204800 bytes below the output folder it is given.
        // os.makedirs raises if the folder exists, so the script cannot run twice into the same
        // output.
        writeFile(src_ / "generators/noise.py",
                  "import argparse, os\n"
                  "p = argparse.ArgumentParser()\n"
                  "p.add_argument('--output'); p.add_argument('--source')\n"
                  "a = p.parse_args()\n"
                  "d = os.path.join(a.output, 'data/qx/media/gen')\n"
                  "os.makedirs(d)\n"
                  "open(os.path.join(d, 'big.dat'), 'wb').write(bytes(range(256)) * 800)\n");
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-built folder.
        ASSERT_EQ(0, build());
    }
    // Uses the same output and work folders on each call, so a test can change the sources and
    // build again on top of the earlier result.
    int build()
    {
        return runCommand({PYTHON3_EXECUTABLE, DATAFOLDER_SCRIPT, "--quiet", "--source", src_.path(),
                           "--output", out_.path() + "/out", "--work", out_.path() + "/work", "--config",
                           DATAFOLDER_CONFIG});
    }
    std::string folder() const { return out_.path() + "/out"; }
    // The synchronised folder must equal the published content, without
    // the gzip copies.
    void expectSynchronised(const std::string& local)
    {
        // The length check comes first because rel.size() - 3 would wrap around for a shorter name
        // and make compare throw. Of big.dat and big.dat.gz only the first is kept.
        std::vector<std::string> expected;
        for (const std::string& rel : listTree(folder() + "/content"))
            if (rel.size() < 3 || rel.compare(rel.size() - 3, 3, ".gz") != 0)
                expected.push_back(rel);
        // Comparing the whole lists also catches surplus local files, not just missing ones.
        ASSERT_EQ(expected, listTree(local));
        for (const std::string& rel : expected)
            EXPECT_EQ(readFile(folder() + "/content/" + rel), readFile(local + "/" + rel)) << rel;
    }
    // Per file (plain and gzip manifest) and from the stream.
    void synchroniseEach(const std::string& baseUrl)
    {
        // Each manifest starts with an empty local folder, so no files fetched through one can
        // hide a failure of the next.
        for (const char* manifest : {"manifest.json", "manifest.json.gz", "manifest-stream.json"}) {
            TempDir local;
            std::unique_ptr<syncdir::SyncDirHttp> dir = makeSync(baseUrl + "/" + manifest, local.path());
            syncdir::SyncOutcome outcome = syncAll(*dir);
            ASSERT_EQ(0, outcome.code) << manifest << ": " << outcome.message;
            expectSynchronised(local.path());
            // A new client has no memory of the first run, so its count of 0 must come from the
            // files on disk.
            std::unique_ptr<syncdir::SyncDirHttp> again = makeSync(baseUrl + "/" + manifest, local.path());
            ASSERT_EQ(0, again->connect().code);
            EXPECT_EQ(0, again->check().fileCount) << manifest;
        }
    }

    TempDir src_;
    TempDir out_;
};

TEST_F(SyncDirBuiltFolder, HoldsTheLayoutTheManifestAndTheGzipCopies)
{
    // Media and shader sources move below data/qx, while compare, image and localization stay at
    // the top. The images, the empty file and the 12-byte en.txt have no gzip copy, and .gitkeep
    // is absent.
    const std::vector<std::string> expected = {
        "compare/top-results.sqlite",
        "compare/top-results.sqlite.gz",
        "data/qx/media/common/empty.dat",
        "data/qx/media/desktop/diag/logo_frame.png",
        "data/qx/media/gen/big.dat",
        "data/qx/media/gen/big.dat.gz",
        "data/qx/src_cl/desktop/diag/copy.cl",
        "data/qx/src_cl/desktop/diag/copy.cl.gz",
        "data/qx/src_gl/common/common/fsq.vs",
        "data/qx/src_gl/common/common/fsq.vs.gz",
        "image/device/sample.png",
        "localization/en.txt",
    };
    EXPECT_EQ(expected, listTree(folder() + "/content"));

    // The build is idempotent: a second run rewrites nothing.
    struct stat before, after;
    ASSERT_EQ(0, ::stat((folder() + "/content.stream").c_str(), &before));
    const std::string manifest = readFile(folder() + "/manifest.json");
    // The pause lets the file clock advance, so a rewritten stream file would show a different
    // modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(0, build());
    ASSERT_EQ(0, ::stat((folder() + "/content.stream").c_str(), &after));
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(manifest, readFile(folder() + "/manifest.json"));

    // A changed source is published again, a removed one disappears.
    writeFile(src_ / "localization/en.txt", "Hello=Hi\n");
    // This is the only file below image, so the folders it leaves empty must vanish too.
    ASSERT_EQ(0, ::unlink((src_ / "image/device/sample.png").c_str()));
    ASSERT_EQ(0, build());
    EXPECT_EQ("Hello=Hi\n", readFile(folder() + "/content/localization/en.txt"));
    EXPECT_FALSE(exists(folder() + "/content/image/device/sample.png"));
    EXPECT_FALSE(exists(folder() + "/content/image"));
    EXPECT_NE(manifest, readFile(folder() + "/manifest.json"));
}

TEST_F(SyncDirBuiltFolder, SynchronisesFromTheDataserverProgram)
{
    TempDir logs;
    // Port 0 lets the system pick a free port; the line the program prints tells which one.
    Child server({DATASERVER_EXE, "--root", folder(), "--port", "0"}, logs / "stderr.txt");
    std::string line;
    ASSERT_TRUE(server.readLine(line, 10000)) << readFile(logs / "stderr.txt");
    const std::string marker = " at http://127.0.0.1:";
    std::string::size_type at = line.find(marker);
    ASSERT_NE(std::string::npos, at) << line;
    ASSERT_EQ(0u, line.find("dataserver: serving " + folder())) << line;
    // Takes the text between the marker and the last character of the line. With six characters
    // after the marker, the first five are parsed as the port.
    const uint16_t port = static_cast<uint16_t>(Poco::NumberParser::parseUnsigned(
        line.substr(at + marker.size(), line.size() - at - marker.size() - 1)));
    synchroniseEach("http://127.0.0.1:" + std::to_string(port));
    server.stop();
}

TEST_F(SyncDirBuiltFolder, SynchronisesFromNginx)
{
    const std::string nginx = findNginx();
    if (nginx.empty())
        GTEST_SKIP() << "nginx is not installed (Debian package nginx-light): the interop test does not run";

    TempDir run;
    std::unique_ptr<Child> server;
    uint16_t port = 0;
    // The port is free only at the moment of probing, and another process may take it before nginx
    // does. Each attempt therefore picks a new port and rewrites the configuration.
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        {
            // The inner block closes the probe socket before nginx has to listen on the same port.
            Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
            port = probe.address().port();
        }
        std::ofstream conf(run / "nginx.conf");
        // Without daemon and master mode nginx stays the single process that the child object
        // started. Logs, pid and temporary files go to the test's own folder, so no system folder
        // must be writable. The log format is what the range check at the end searches for.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (run / "nginx.pid") << ";\nerror_log " << (run / "error.log") << " warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format sync '$request|$http_range|$status|$http_user_agent';\n"
             << "  access_log " << (run / "access.log") << " sync;\n"
             << "  client_body_temp_path " << (run / "body") << ";\n"
             << "  proxy_temp_path " << (run / "proxy") << ";\n"
             << "  fastcgi_temp_path " << (run / "fastcgi") << ";\n"
             << "  uwsgi_temp_path " << (run / "uwsgi") << ";\n"
             << "  scgi_temp_path " << (run / "scgi") << ";\n"
             << "  types { application/json json; application/x-gzip gz; image/png png; }\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << folder() << ";\n"
             << "    gzip_static on;\n  }\n}\n";
        // Closing flushes the configuration to disk before nginx reads it.
        conf.close();
        server.reset(
            new Child({nginx, "-p", run.path() + "/", "-e", run / "error.log", "-c", run / "nginx.conf"},
                      run / "stderr.txt"));
        bool up = false;
        // Up to 200 tries with pauses of 25 milliseconds give about five seconds, and the wait
        // ends early if the process has exited.
        for (int i = 0; i < 200 && server->running() && !up; ++i) {
            up = acceptsConnections(port);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // An empty pointer is what sends the outer loop into its next attempt.
        if (!up)
            server.reset();
    }
    ASSERT_TRUE(server) << "nginx did not start: " << readFile(run / "stderr.txt");

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    synchroniseEach(base);

    // A partial side file is resumed with a range that nginx answers.
    TempDir local;
    const std::string rel = "data/qx/media/desktop/diag/logo_frame.png";
    const std::string content = readFile(folder() + "/content/" + rel);
    // The side file's name is the target path plus the MD5 of the complete content. It holds the
    // first 1000 bytes, so the request must start at byte 1000.
    writeFile(local / (rel + "." + md5Hex(content)), content.substr(0, 1000));
    std::unique_ptr<syncdir::SyncDirHttp> dir = makeSync(base + "/manifest.json", local.path());
    ASSERT_EQ(0, syncAll(*dir).code);
    expectSynchronised(local.path());
    // nginx logs a request after finishing it, which can be later than the client's last read, so
    // the server is stopped before the log is read.
    server->stop();
    // Status 206 shows that the range was honoured; a full answer would be logged as 200.
    EXPECT_NE(
        std::string::npos,
        readFile(run / "access.log").find("GET /content/" + rel + " HTTP/1.1|bytes=1000-|206|SyncDirHttp"));
}

TEST(SyncDirHttps, VerifiesTheServersCertificate)
{
    TempDir root;
    // A file larger than what arrives with the answer's header is read
    // from the encrypted connection itself.
    const std::string large = sampleBytes(300000, 45, false);
    writeFile(root / "content/a.txt", "secret");
    writeFile(root / "content/large.bin", large);
    // Paths in the list are relative to the content folder, and the sizes match the files written
    // above: 6 bytes for "secret" and 300000 for the large one.
    writeFile(root / "list.json",
              "{\"version\": 5, \"files\": {\"required\": [{\"path\": \"a.txt\", \"size\": 6, \"md5\": \"" +
                  md5Hex("secret") + "\"}, {\"path\": \"large.bin\", \"size\": 300000, \"md5\": \"" +
                  md5Hex(large) + "\"}]}}");
    dataserver::DataServer::Options options;
    options.root = root.path();
    options.certificateFile = SYNCDIR_FIXTURES "/loopback_cert.pem";
    options.privateKeyFile = SYNCDIR_FIXTURES "/loopback_key.pem";
    dataserver::DataServer server(options);
    server.start();
    ASSERT_EQ(0u, server.baseUrl().find("https://127.0.0.1:"));

    TempDir local;
    // This client is given no certificate authority, so connecting must fail with a message.
    std::unique_ptr<syncdir::SyncDirHttp> untrusted = makeSync(server.baseUrl() + "/list.json", local.path());
    syncdir::SyncResult refused = untrusted->connect();
    EXPECT_EQ(-1, refused.code);
    EXPECT_FALSE(refused.message.empty());

    std::unique_ptr<syncdir::SyncDirHttp> trusted = makeSync(server.baseUrl() + "/list.json", local.path());
    // The server's own certificate serves as the authority.
    trusted->setCertificateAuthority(SYNCDIR_FIXTURES "/loopback_cert.pem");
    syncdir::SyncOutcome outcome = syncAll(*trusted);
    ASSERT_EQ(0, outcome.code) << outcome.message;
    EXPECT_EQ("secret", readFile(local / "a.txt"));
    // A plain comparison keeps a failure from printing 300000 bytes of binary data.
    EXPECT_TRUE(large == readFile(local / "large.bin"));

    // Plain http to the https port is a failed source, not a hang.
    std::unique_ptr<syncdir::SyncDirHttp> plain =
        makeSync("http://127.0.0.1:" + std::to_string(server.port()) + "/list.json", local.path());
    EXPECT_EQ(-1, plain->connect().code);
}

TEST(SyncDirProjectFolder, SynchronisesFromTheLoopbackServer)
{
    const std::string folder = PROJECT_DATAFOLDER;
    // An unset or unbuilt folder skips the test instead of failing it.
    if (folder.empty() || !exists(folder + "/manifest.json"))
        GTEST_SKIP() << "the project's data folder is not built (target datafolder)";
    dataserver::DataServer::Options options;
    options.root = folder;
    dataserver::DataServer server(options);
    server.start();
    TempDir local;
    std::unique_ptr<syncdir::SyncDirHttp> dir = makeSync(server.baseUrl() + "/manifest.json", local.path());
    syncdir::SyncOutcome outcome = syncAll(*dir);
    ASSERT_EQ(0, outcome.code) << outcome.message;
    // As in the fixture, a fresh client on the same local folder must find nothing left to fetch.
    std::unique_ptr<syncdir::SyncDirHttp> again = makeSync(server.baseUrl() + "/manifest.json", local.path());
    ASSERT_EQ(0, again->connect().code);
    EXPECT_EQ(0, again->check().fileCount);
}

} // namespace
