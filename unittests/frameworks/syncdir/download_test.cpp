// Downloads: per file with resumption, from the stream with ranged runs,
// the clean-up of stale files, cancel and progress.

#include <qcltest/syncdir_support.h>

#include <zo/log.h>

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace synctest;

namespace {

// Publishes small sets of files on a local data server, synchronises them into a temporary folder
// and judges the run by its outcome, the folder's contents and the server's request log. A
// manifest published with a stream name makes the client fetch byte ranges of one joined file;
// without it each file gets its own request. Received bytes go to a side file named after the
// target plus its MD5, which a later per-file run can resume. Each run takes a new client object
// through connect, check and sync, and server faults are set beforehand.
class SyncDirDownload : public ::testing::Test {
protected:
    std::unique_ptr<syncdir::SyncDirHttp> open(const std::string& manifest = "list.json")
    {
        return makeSync(pub_.url(manifest), local_.path());
    }
    // The requests for one path, in order.
    std::vector<dataserver::RequestRecord> requestsFor(const std::string& uriPart)
    {
        // Matches by substring, so "/content/" gathers the requests for all files while a full
        // path picks out one. The log keeps growing until clearRequests, so a test with several
        // runs has to clear it between them.
        std::vector<dataserver::RequestRecord> out;
        for (const auto& r : pub_.server().requests())
            if (r.uri.find(uriPart) != std::string::npos)
                out.push_back(r);
        return out;
    }
    // The entries must be the complete expected contents: a left-over side file or stale file
    // fails the comparison of paths. Empty folders and symbolic links do not show in listTree and
    // need checks of their own.
    void expectLocal(const std::vector<Entry>& entries)
    {
        std::vector<std::string> paths;
        for (const Entry& e : entries) {
            paths.push_back(e.path);
            EXPECT_EQ(e.content, readFile(local_ / e.path)) << e.path;
        }
        // The entries come in manifest order while listTree gives sorted paths.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, listTree(local_.path()));
    }

    Published pub_;
    TempDir local_;
};

// Covers nested folders, an empty file and files both with and without a gzip copy, which the
// third field asks for.
std::vector<Entry> mixedEntries()
{
    return {
        {"data/qx/src_cl/desktop/kernel.cl", sampleBytes(20000, 1, true), true},
        {"image/device/picture.png", sampleBytes(100000, 2, false)},
        {"localization/empty.txt", ""},
        {"compare/top-results.sqlite", sampleBytes(30000, 3, true), true},
    };
}

TEST_F(SyncDirDownload, PerFileDownloadsEveryFileAndASecondCheckFindsNothing)
{
    const std::vector<Entry> entries = mixedEntries();
    pub_.publish(entries);
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    // Has to exist before the sync, since it sees what is logged during its own lifetime.
    zo::ScopedLogCapture capture;
    syncdir::SyncOutcome outcome = syncAll(*dir);
    ASSERT_EQ(0, outcome.code) << outcome.message;
    EXPECT_TRUE(outcome.message.empty());
    expectLocal(entries); // no side files are left
    EXPECT_TRUE(capture.sink().contains("syncing per file"));
    EXPECT_TRUE(capture.sink().contains("downloading: " + pub_.url("content/image/device/picture.png") +
                                        " [" + local_.path() + "/image/device/picture.png]"));

    // One connection serves every file; gzip copies travel compressed.
    std::set<uint16_t> connections;
    std::vector<std::string> gzipped;
    for (const auto& r : requestsFor("/content/")) {
        EXPECT_EQ("SyncDirHttp", r.userAgent);
        EXPECT_EQ(200, r.status);
        // With no side files in the folder there is nothing to resume, so each file is asked for
        // whole.
        EXPECT_TRUE(r.range.empty());
        // The client's port stands for the connection: requests that share it came over the same
        // one.
        connections.insert(r.clientPort);
        if (r.contentEncoding == "gzip")
            gzipped.push_back(r.uri);
    }
    EXPECT_EQ(1u, connections.size());
    EXPECT_EQ((std::vector<std::string>{"/content/data/qx/src_cl/desktop/kernel.cl",
                                        "/content/compare/top-results.sqlite"}),
              gzipped);
    syncdir::SyncProgress p = dir->progress();
    EXPECT_EQ(4, p.fileCount);
    EXPECT_EQ(p.totalBytes, p.doneBytes);
    EXPECT_FLOAT_EQ(1.0f, p.fraction);

    // A new object checks the folder from scratch, so a count of 0 shows that each file, the empty
    // one included, matches the manifest.
    std::unique_ptr<syncdir::SyncDirHttp> again = open();
    ASSERT_EQ(0, again->connect().code);
    syncdir::SyncResult checked = again->check();
    EXPECT_EQ(0, checked.fileCount);
    EXPECT_EQ(0, checked.transferBytes);
}

TEST(SyncDirDownloadReconnect, PerFileFollowsAServerThatEndsConnectionsAfterAFewRequests)
{
    dataserver::DataServer::Options options;
    // The server closes a connection after two requests, so the client has to reconnect in the
    // middle of the list without losing a file.
    options.maxKeepAliveRequests = 2;
    Published pub(options);
    std::vector<Entry> entries;
    for (unsigned i = 0; i < 7; ++i)
        entries.push_back({"f" + std::to_string(i) + ".bin", sampleBytes(20000 + i, 60 + i, false)});
    pub.publish(entries);
    TempDir local;
    std::unique_ptr<syncdir::SyncDirHttp> dir = makeSync(pub.url("list.json"), local.path());
    syncdir::SyncOutcome outcome = syncAll(*dir);
    ASSERT_EQ(0, outcome.code) << outcome.message;
    for (const Entry& e : entries)
        EXPECT_EQ(e.content, readFile(local / e.path)) << e.path;
    std::set<uint16_t> connections;
    for (const auto& r : pub.server().requests())
        if (r.uri.find("/content/") != std::string::npos)
            connections.insert(r.clientPort);
    // Seven files at two requests a connection need four connections, whether or not the
    // manifest's own request shares the first one: 1 + 2 + 2 + 2 or 2 + 2 + 2 + 1.
    EXPECT_EQ(4u, connections.size());
}

TEST_F(SyncDirDownload, PerFileResumesASideFileWithARangeOrRestartsOnA200)
{
    const std::string content = sampleBytes(50000, 4, false);
    pub_.publish({{"dir/file.bin", content}});
    // The MD5 in the name ties the partial bytes to one version of the file, so a side file of an
    // older version is not taken up for a newer one.
    const std::string side = local_ / ("dir/file.bin." + md5Hex(content));
    for (bool ignoreRange : {false, true}) {
        // Leaves just this pass's requests in the log, which the count of one below depends on.
        pub_.server().clearRequests();
        dataserver::Faults faults;
        faults.ignoreRange = ignoreRange;
        pub_.server().setFaults(faults);
        ::unlink((local_ / "dir/file.bin").c_str());
        // Stands for a download broken off after 12345 bytes; the request must then go on from
        // that offset.
        writeFile(side, content.substr(0, 12345));

        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        syncdir::SyncOutcome outcome = syncAll(*dir);
        ASSERT_EQ(0, outcome.code) << outcome.message;
        EXPECT_EQ(content, readFile(local_ / "dir/file.bin"));
        EXPECT_FALSE(exists(side));
        auto requests = requestsFor("/content/dir/file.bin");
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ("bytes=12345-", requests[0].range);
        // On a 206 the 37655 remaining bytes are appended. On a 200 the whole file arrives and the
        // side file has to start over, or its first 12345 bytes would be there twice.
        EXPECT_EQ(ignoreRange ? 200 : 206, requests[0].status);
        // Only the bytes that came over the network count.
        EXPECT_EQ(ignoreRange ? 50000 : 50000 - 12345, dir->progress().doneBytes);
    }
}

// The disk here cannot be filled for a test: the free space is a figure the
// test gives, asked for the target folder.
TEST_F(SyncDirDownload, FilesThatDoNotFitTheFreeSpaceAreNotFetched)
{
    const std::string big = sampleBytes(50000, 10, false);
    const std::string small = sampleBytes(3000, 11, true);
    const std::vector<Entry> entries = {{"dir/big.bin", big}, {"small.txt", small, true}};
    // 50000 + 3000. The small file travels compressed but counts with its unpacked size, since
    // that is what lands on the disk.
    const int64_t needed = 53000;
    struct Case {
        const char* name;
        bool stream;
        int64_t sideBytes; // of big.bin, already received
        int64_t free;      // -1: unknown
        bool fits;
    };
    // Each mode is tried at exactly the needed space and at one byte less. With 12345 bytes
    // already aside, a per-file download needs 53000 - 12345 = 40655 bytes more, while the stream
    // still needs all 53000.
    const Case cases[] = {
        {"perFileOneByteShort", false, 0, needed - 1, false},
        {"perFileExactly", false, 0, needed, true},
        {"streamOneByteShort", true, 0, needed - 1, false},
        {"streamExactly", true, 0, needed, true},
        // A download per file resumes its side file: those bytes are written.
        {"perFileResumed", false, 12345, needed - 12345, true},
        {"perFileResumedShort", false, 12345, needed - 12345 - 1, false},
        // A run of the stream writes its side files afresh.
        {"streamWithSideFile", true, 12345, needed - 12345, false},
        {"unknown", false, 0, -1, true},
    };
    const std::string side = local_ / ("dir/big.bin." + md5Hex(big));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pub_.publish(entries, "list.json", c.stream ? "all.stream" : "");
        // Files left by the case before would make the check find fewer than two files to fetch.
        for (const std::string& path : listTree(local_.path()))
            ::unlink((local_ / path).c_str());
        if (c.sideBytes > 0)
            writeFile(side, big.substr(0, size_t(c.sideBytes)));
        pub_.server().clearRequests();

        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        std::vector<std::string> asked;
        // Records each folder it is asked about, so the comparison after the sync also shows that
        // the space is asked for exactly once per run.
        dir->setFreeSpace([&](const std::string& folder) {
            asked.push_back(folder);
            return c.free;
        });
        ASSERT_EQ(0, dir->connect().code);
        // A partial side file does not count as the file itself, so both files are still to be
        // fetched.
        ASSERT_EQ(2, dir->check().fileCount);
        const syncdir::SyncOutcome outcome = dir->sync();
        EXPECT_EQ(std::vector<std::string>{local_.path() + "/"}, asked);
        if (c.fits) {
            EXPECT_EQ(0, outcome.code) << outcome.message;
            EXPECT_EQ(big, readFile(local_ / "dir/big.bin"));
            EXPECT_EQ(small, readFile(local_ / "small.txt"));
            continue;
        }
        // 53000 for the stream, and per file 53000 less what the side file already holds.
        const int64_t toWrite = c.stream ? needed : needed - c.sideBytes;
        EXPECT_EQ(-1, outcome.code);
        EXPECT_EQ("Not enough free space in " + local_.path() + "/: the files to download need " +
                      std::to_string(toWrite) + " bytes, " + std::to_string(c.free) + " bytes are free.",
                  outcome.message);
        // The refusal comes before the first content request. Nothing is fetched in part, not even
        // the small file, which would fit by itself.
        EXPECT_TRUE(requestsFor("/content/").empty());
        EXPECT_TRUE(requestsFor("/all.stream").empty());
        EXPECT_FALSE(exists(local_ / "dir/big.bin"));
        EXPECT_FALSE(exists(local_ / "small.txt"));
    }
}

TEST_F(SyncDirDownload, PerFileTakesACompleteSideFileOnA416OnlyWhenItsMd5Matches)
{
    const std::string content = sampleBytes(4000, 5, false);
    pub_.publish({{"file.bin", content}});
    const std::string side = local_ / ("file.bin." + md5Hex(content));

    // The side file already has all 4000 bytes, so the resume asks for bytes from 4000 on. No such
    // bytes exist and the server answers 416.
    writeFile(side, content);
    std::unique_ptr<syncdir::SyncDirHttp> good = open();
    ASSERT_EQ(0, syncAll(*good).code);
    EXPECT_EQ(content, readFile(local_ / "file.bin"));
    EXPECT_FALSE(exists(side));
    ASSERT_EQ(1u, requestsFor("/content/file.bin").size());
    EXPECT_EQ(416, requestsFor("/content/file.bin")[0].status);
    // The content was complete before the run, so no bytes count as downloaded.
    EXPECT_EQ(0, good->progress().doneBytes);

    // A wrong complete side file goes; the file already in place stays.
    writeFile(local_ / "file.bin", "an older version");
    std::string wrong = content;
    // Changing one byte keeps the length and therefore the 416, so the MD5 alone tells the wrong
    // file from the right one.
    wrong[10] ^= 0x55;
    writeFile(side, wrong);
    std::unique_ptr<syncdir::SyncDirHttp> bad = open();
    syncdir::SyncOutcome outcome = syncAll(*bad);
    EXPECT_EQ(-1, outcome.code);
    EXPECT_EQ("cannot resume for partial file: " + side, outcome.message);
    // Were it kept, each later run would ask for the same empty range and fail in the same way.
    EXPECT_FALSE(exists(side));
    EXPECT_EQ("an older version", readFile(local_ / "file.bin"));
}

TEST_F(SyncDirDownload, PerFileFailuresNeverDamageTheFileInPlace)
{
    const std::string content = sampleBytes(64000, 6, false);
    pub_.publish({{"a/file.bin", content}});
    const std::string side = local_ / ("a/file.bin." + md5Hex(content));
    // A message of "~" accepts any text that is not empty, as the words for a cut connection are
    // not fixed here.
    struct Case {
        const char* name;
        dataserver::Faults faults;
        std::string message; // exact, or a prefix after '~'
    };
    std::vector<Case> cases(3);
    cases[0].name = "404";
    cases[0].faults.notFound.insert("/content/a/file.bin");
    cases[0].message = "network error: Not Found";
    cases[1].name = "wrong bytes";
    cases[1].faults.corruptAt = 1000;
    cases[1].faults.corruptCount = 1;
    cases[1].message = "download: checksum error: " + side;
    cases[2].name = "cut connection";
    // This case comes last because it may leave up to 5000 bytes aside, which would turn the
    // request of a following case into a resume.
    cases[2].faults.cutAfter = 5000;
    cases[2].faults.cutCount = 1;
    cases[2].message = "~";
    for (const Case& c : cases) {
        // Put back for each case, so that every failure has an older file in place that it could
        // damage.
        writeFile(local_ / "a/file.bin", "the old version");
        pub_.server().setFaults(c.faults);
        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        syncdir::SyncOutcome outcome = syncAll(*dir);
        EXPECT_EQ(-1, outcome.code) << c.name;
        if (c.message[0] == '~')
            EXPECT_FALSE(outcome.message.empty()) << c.name;
        else
            EXPECT_EQ(c.message, outcome.message) << c.name;
        EXPECT_EQ("the old version", readFile(local_ / "a/file.bin")) << c.name;
        // A side file may remain if it holds no more than the 5000 bytes sent before the cut. A
        // full one of 64000 bytes, as the wrong content would leave, must be gone.
        EXPECT_FALSE(exists(side) && readFile(side).size() > 5000u) << c.name;
    }
    // Once the server behaves, the file is replaced.
    pub_.server().setFaults(dataserver::Faults());
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    ASSERT_EQ(0, syncAll(*dir).code);
    EXPECT_EQ(content, readFile(local_ / "a/file.bin"));
}

TEST_F(SyncDirDownload, AResumeAnsweredWithAnotherRangeIsRefused)
{
    const std::string content = sampleBytes(50000, 8, false);
    // The first file needs the property es3, which the client does not have. In the stream its
    // 3000 bytes lie before the wanted file, so the wanted run starts at 3000 and not at 0.
    const std::vector<Entry> entries = {{"skipped.bin", sampleBytes(3000, 9, false), false, "es3"},
                                        {"dir/file.bin", content}};
    // What a partial answer says about its body (which holds the bytes asked for).
    const std::vector<std::string> headers = {
        "",                    // none
        "bytes 0-37654/50000", // another start
        "bytes 12346-49999/50000",
        "bytes 12345-49999",    // no length
        "bytes 12345-10/50000", // ends before it starts
        "bytes=12345-49999/50000",
        "bytes 12345-50000/50000", // ends beyond the length
    };
    for (bool stream : {false, true}) {
        pub_.publish(entries, "list.json", stream ? "all.stream" : "");
        const std::string side = local_ / ("dir/file.bin." + md5Hex(content));
        const std::string requested = stream ? "/all.stream" : "/content/dir/file.bin";
        for (std::string header : headers) {
            // Turns "bytes 12345-49999" into "bytes 3000-49999", so that the header keeps its one
            // intended defect in stream mode. The header with 12346 does not match and stays as
            // another start.
            if (stream && header.find("12345") != std::string::npos)
                header.replace(header.find("12345"), 5, "3000"); // where the wanted run begins
            dataserver::Faults faults;
            // Limits the fault to the content request, so that the manifest still loads.
            faults.path = requested;
            faults.contentRange = header;
            faults.contentRangeCount = -1;
            pub_.server().setFaults(faults);
            // Per file, a Range is sent when there is a side file to resume; the stream asks for a
            // range in any case.
            if (!stream)
                writeFile(side, content.substr(0, 12345));

            std::unique_ptr<syncdir::SyncDirHttp> dir = open();
            dir->addProperty("dxt1");
            syncdir::SyncOutcome outcome = syncAll(*dir);
            EXPECT_EQ(-1, outcome.code) << header;
            EXPECT_EQ("network error: unexpected Content-Range \"" + header + "\" for " + requested,
                      outcome.message);
            // Nothing of the answer was taken.
            EXPECT_FALSE(exists(local_ / "dir/file.bin")) << header;
            if (!stream) {
                // The received part must stay byte for byte, so that a later run can still resume
                // from it, as the one after this loop does.
                EXPECT_EQ(content.substr(0, 12345), readFile(side)) << header;
            }
        }
        // A truthful server is followed.
        pub_.server().setFaults(dataserver::Faults());
        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        dir->addProperty("dxt1");
        ASSERT_EQ(0, syncAll(*dir).code) << stream;
        EXPECT_EQ(content, readFile(local_ / "dir/file.bin"));
        // Removes the folder with the finished file; otherwise the stream pass would find the file
        // complete and send no request.
        Poco::File(local_.path()).remove(true);
    }
}

TEST_F(SyncDirDownload, AFileShorterThanListedIsRefusedEvenWhenItsMd5Matches)
{
    const std::string content = sampleBytes(20000, 11, true);
    struct Case {
        const char* name;
        bool stream;
        bool compressed;
        bool completeSideFile; // per file: the whole content is already aside
        std::string message;   // after the path of the side file (per file) or the file
    };
    // The content is whole and its MD5 right, but the manifest lists 10 bytes more. The size has
    // to be checked by itself, as the MD5 would let the file through.
    const std::string side = local_ / ("f.bin." + md5Hex(content));
    const Case cases[] = {
        {"per file", false, false, false, " size: 20000 expected: 20010"},
        {"per file, gzip", false, true, false, " size: 20000 expected: 20010"},
        {"per file, 416", false, false, true, ""},
        {"stream", true, false, false, " size: 20000 expected: 20010"},
        {"stream, gzip member", true, true, false, " size: 20000 expected: 20010"},
    };
    for (const Case& c : cases) {
        Entry entry("f.bin", content, c.compressed);
        entry.listedSize = 20010;
        pub_.publish({entry}, "list.json", c.stream ? "all.stream" : "");
        // The resume starts at byte 20000, where the served file ends, which leads to the 416
        // path. There the message says that the file cannot be resumed and gives no sizes.
        if (c.completeSideFile)
            writeFile(side, content);
        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        syncdir::SyncOutcome outcome = syncAll(*dir);
        EXPECT_EQ(-1, outcome.code) << c.name;
        // The per-file message names the side file, the stream's message names the final path.
        const std::string expected = c.completeSideFile ? "cannot resume for partial file: " + side
                                     : c.stream         ? "size error: " + (local_ / "f.bin") + c.message
                                                        : "download: size error: " + side + c.message;
        EXPECT_EQ(expected, outcome.message) << c.name;
        // The refused side file is removed too, so each case starts with an empty folder.
        EXPECT_TRUE(listTree(local_.path()).empty()) << c.name;
    }
}

TEST_F(SyncDirDownload, SideFilesAreNeverWrittenThrough)
{
    TempDir outside;
    const std::string content = sampleBytes(30000, 12, false);
    const std::string side = local_ / ("f.bin." + md5Hex(content));
    // Lies outside the synchronised folder. Writing through a link placed at the side file's name
    // would change it.
    const std::string precious = outside / "precious.bin";
    struct Case {
        const char* name;
        std::string outsideContent;
        // Puts something at the side file's name.
        std::function<int()> place;
    };
    // Files that hold the true first 1000 bytes look like a resumable side file, so appending to
    // them would be the natural mistake. Opening a pipe that nobody else has open can block, which
    // would hang the sync.
    const std::vector<Case> cases = {
        {"a hard link to a file elsewhere holding the start", content.substr(0, 1000),
         [&] { return ::link(precious.c_str(), side.c_str()); }},
        {"a hard link to an unrelated file", "not part of the download",
         [&] { return ::link(precious.c_str(), side.c_str()); }},
        {"a symbolic link to a file elsewhere holding the start", content.substr(0, 1000),
         [&] { return ::symlink(precious.c_str(), side.c_str()); }},
        {"a symbolic link to nowhere", "x",
         [&] { return ::symlink((outside / "none").c_str(), side.c_str()); }},
        {"a pipe", "x", [&] { return ::mkfifo(side.c_str(), 0644); }},
    };
    for (bool stream : {false, true}) {
        pub_.publish({{"f.bin", content}}, "list.json", stream ? "all.stream" : "");
        for (const Case& c : cases) {
            // Clears the result of the last case and makes the folder again, since a link or pipe
            // can only be placed in a folder that exists.
            Poco::File(local_.path()).remove(true);
            Poco::File(local_.path()).createDirectories();
            // Written anew for each case, because its content differs and the links are made to
            // this path.
            writeFile(precious, c.outsideContent);
            ASSERT_EQ(0, c.place()) << c.name;
            pub_.server().clearRequests();

            std::unique_ptr<syncdir::SyncDirHttp> dir = open();
            syncdir::SyncOutcome outcome = syncAll(*dir);
            ASSERT_EQ(0, outcome.code) << c.name << ": " << outcome.message;
            EXPECT_EQ(c.outsideContent, readFile(precious)) << c.name << (stream ? " (stream)" : "");
            EXPECT_EQ(content, readFile(local_ / "f.bin")) << c.name;
            struct stat st;
            // lstat looks at the entry itself; stat would follow a symbolic link and report the
            // regular file behind it.
            ASSERT_EQ(0, ::lstat((local_ / "f.bin").c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            // A count of 2 would mean that the finished file still shares its data with the one
            // outside.
            EXPECT_EQ(1u, st.st_nlink) << c.name;
            EXPECT_FALSE(exists(side)) << c.name;
            // Nothing was resumed from what lay there.
            for (const auto& r : requestsFor(stream ? "/all.stream" : "/content/"))
                EXPECT_EQ(stream ? "bytes=0-29999" : "", r.range) << c.name;
        }
    }
}

TEST_F(SyncDirDownload, StaleAndFilteredFilesGoFoldersAndLinksStay)
{
    TempDir outside;
    writeFile(outside / "precious.txt", "outside");
    writeFile(outside / "dir/precious.txt", "outside");
    pub_.publish({{"keep/a.txt", "a"},
                  {"tex/es3.bin", "es3 data", false, "es3"},
                  {"tex/dxt1.bin", "dxt1", false, "dxt1"}});
    // Three kinds of files must go: one the manifest does not list, one it lists for a property
    // the client lacks, and a side file left from an earlier version.
    writeFile(local_ / "stray.txt", "stray");
    writeFile(local_ / "tex/es3.bin", "es3 data");
    writeFile(local_ / "keep/a.txt.0123", "an old side file");
    Poco::File(local_ / "old/empty").createDirectories();
    ASSERT_EQ(0, ::symlink((outside / "precious.txt").c_str(), (local_ / "link.txt").c_str()));
    ASSERT_EQ(0, ::symlink((outside / "dir").c_str(), (local_ / "linkdir").c_str()));

    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    // With this property tex/dxt1.bin is wanted and tex/es3.bin is not, although its content on
    // the disk is right.
    dir->addProperty("dxt1");
    ASSERT_EQ(0, syncAll(*dir).code);
    EXPECT_EQ((std::vector<std::string>{"keep/a.txt", "tex/dxt1.bin"}), listTree(local_.path()));
    EXPECT_TRUE(exists(local_ / "old/empty"));
    EXPECT_TRUE(exists(local_ / "link.txt"));
    EXPECT_EQ("outside", readFile(outside / "precious.txt"));
    // The clean-up must not descend through linkdir, or it would delete files that lie outside the
    // folder.
    EXPECT_EQ("outside", readFile(outside / "dir/precious.txt"));
}

TEST_F(SyncDirDownload, NoDownloadWritesThroughALinkInTheFolder)
{
    TempDir outside;
    pub_.publish({{"linkdir/file.txt", "data"}});
    ASSERT_EQ(0, ::symlink(outside.path().c_str(), (local_ / "linkdir").c_str()));
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    syncdir::SyncOutcome outcome = syncAll(*dir);
    EXPECT_EQ(-1, outcome.code);
    EXPECT_NE(std::string::npos, outcome.message.find("symbolic link")) << outcome.message;
    // Checks that no side file was started there either.
    EXPECT_TRUE(listTree(outside.path()).empty());
}

TEST_F(SyncDirDownload, AManifestWithoutFilesDeletesNothing)
{
    // Taken literally, an empty list would make every local file stale, so a broken or unfinished
    // manifest could empty the folder.
    pub_.writeRaw("list.json", R"({"version": 5, "files": {"required": []}})");
    writeFile(local_ / "a.txt", "a");
    writeFile(local_ / "b/c.txt", "c");
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    zo::ScopedLogCapture capture;
    ASSERT_EQ(0, syncAll(*dir).code);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b/c.txt"}), listTree(local_.path()));
    EXPECT_TRUE(capture.sink().contains("the manifest lists no files: nothing is deleted"));
}

TEST_F(SyncDirDownload, ACancelFromAnotherThreadIsStickyDeletesNothingAndLeavesASideFileToResume)
{
    const std::string content = sampleBytes(1 << 20, 7, false);
    pub_.publish({{"big.bin", content}});
    // Not in the manifest, so a complete sync deletes it. That it survives the cancelled run shows
    // that the clean-up did not take place.
    writeFile(local_ / "stray.txt", "stray");
    const std::string side = local_ / ("big.bin." + md5Hex(content));
    dataserver::Faults slow;
    // 1 MiB in chunks of 16384 bytes makes 64 chunks. At 5 ms each the transfer lasts about 320
    // ms, which leaves time to cancel in the middle.
    slow.chunkDelayMs = 5;
    slow.chunkBytes = 16384;
    pub_.server().setFaults(slow);

    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    ASSERT_EQ(0, dir->connect().code);
    ASSERT_EQ(1, dir->check().fileCount);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        // Wait until the file is being written (connect's own progress
        // names no file).
        for (int i = 0; i < 4000; ++i) {
            // The loop gives up after 4000 waits and cancels anyway, so a sync that never starts
            // writing cannot hang the test.
            syncdir::SyncProgress p = dir->progress();
            if (!p.currentPath.empty() && p.fileDone > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        dir->cancel();
        cancelled = true;
    });
    syncdir::SyncOutcome outcome = dir->sync();
    // Joined before anything is checked, as the thread uses both dir and the flag.
    canceller.join();
    ASSERT_TRUE(cancelled);
    // A cancel gives 1, so a caller can tell it from a failure, which gives -1.
    EXPECT_EQ(1, outcome.code);
    EXPECT_EQ("user cancelled", outcome.message);
    EXPECT_TRUE(dir->isCancelled());
    EXPECT_TRUE(exists(local_ / "stray.txt"));
    EXPECT_FALSE(exists(local_ / "big.bin"));
    ASSERT_TRUE(exists(side));
    const size_t partial = readFile(side).size();
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, content.size());
    // The side file must be an exact prefix of the content, or the resume below would build a
    // wrong file.
    EXPECT_EQ(content.substr(0, partial), readFile(side));

    // Sticky: nothing more happens on this object.
    pub_.server().clearRequests();
    // The cancelled state stays with the object, so going on takes a new one.
    EXPECT_EQ(1, dir->sync().code);
    EXPECT_EQ("User cancelled", dir->connect().message);
    EXPECT_TRUE(requestsFor("/content/").empty());

    pub_.server().setFaults(dataserver::Faults());
    std::unique_ptr<syncdir::SyncDirHttp> next = open();
    ASSERT_EQ(0, syncAll(*next).code);
    EXPECT_EQ(content, readFile(local_ / "big.bin"));
    // The completed run catches up on the clean-up that the cancelled one left out.
    EXPECT_FALSE(exists(local_ / "stray.txt"));
    auto requests = requestsFor("/content/big.bin");
    ASSERT_EQ(1u, requests.size());
    // The new object goes on where the cancelled one stopped, so the first bytes are not sent
    // again.
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-", requests[0].range);
}

TEST_F(SyncDirDownload, ProgressReadFromAnotherThreadIsAlwaysConsistent)
{
    std::vector<Entry> entries;
    for (unsigned i = 0; i < 6; ++i)
        entries.push_back({"f" + std::to_string(i) + ".bin",
                           sampleBytes(60000 + 1000 * i, 10 + i, i % 2 == 0), i % 2 == 0});
    // Runs the same entries per file and then from a stream, as both modes must keep the same
    // promises about progress.
    for (const std::string manifest : {"list.json", "stream/list.json"}) {
        pub_.publish(entries, manifest, manifest == "list.json" ? "" : "all.stream");
        // The files of the first pass would leave the second nothing to download.
        Poco::File(local_.path()).remove(true);
        dataserver::Faults slow;
        slow.chunkDelayMs = 1;
        slow.chunkBytes = 16384;
        slow.gzipStatic = false;
        pub_.server().setFaults(slow);

        std::unique_ptr<syncdir::SyncDirHttp> dir = open(manifest);
        ASSERT_EQ(0, dir->connect().code);
        syncdir::SyncResult checked = dir->check();
        std::atomic<bool> done{false};
        std::atomic<bool> polling{false};
        // Filled by the poller alone and read here after the join, so it needs no lock.
        std::vector<syncdir::SyncProgress> seen;
        std::thread poller([&] {
            // Bounded, so that the thread ends by itself even if done is never set.
            for (int i = 0; i < 20000 && !done; ++i) {
                seen.push_back(dir->progress());
                polling = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // On a busy machine the poller may start late: the sync waits for it.
        for (int i = 0; i < 5000 && !polling; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        syncdir::SyncOutcome outcome = dir->sync();
        done = true;
        poller.join();
        ASSERT_EQ(0, outcome.code) << outcome.message;
        ASSERT_FALSE(seen.empty());

        int64_t last = 0;
        for (const syncdir::SyncProgress& p : seen) {
            if (p.totalBytes == 0)
                continue; // before start
            // The totals are those of the check and must stay fixed throughout the run, or a
            // progress bar would jump.
            EXPECT_EQ(checked.bytes, p.totalBytes);
            EXPECT_EQ(checked.transferBytes, p.totalTransferBytes);
            EXPECT_EQ(6, p.fileCount);
            // Never goes back between two snapshots, not even when one file ends and the next
            // begins.
            EXPECT_GE(p.doneBytes, last);
            EXPECT_LE(p.doneBytes, p.totalBytes);
            EXPECT_LE(p.fileDone, p.fileSize);
            // Compared exactly: the fraction must come from the same state as the two byte counts.
            // A snapshot mixed from two moments would give a slightly different value.
            EXPECT_EQ(static_cast<float>(p.doneBytes) / static_cast<float>(p.totalBytes), p.fraction);
            last = p.doneBytes;
        }
        syncdir::SyncProgress end = dir->progress();
        EXPECT_EQ(end.totalBytes, end.doneBytes) << manifest;
        EXPECT_FLOAT_EQ(1.0f, end.fraction);
        EXPECT_EQ(end.totalTransferBytes, end.transferDoneEstimate);
        expectLocal(entries);
    }
}

// --- stream mode -------------------------------------------------------------

syncdir::SyncItem item(int64_t size, int64_t zsize, bool wanted)
{
    syncdir::SyncItem i;
    i.size = size;
    i.zsize = zsize;
    // A zsize of 0 counts as not compressed, like -1, so such an item takes up its plain size in
    // the stream.
    i.compressed = zsize >= 1;
    i.wanted = wanted;
    return i;
}

TEST(SyncDirRanges, SplitsWantedItemsIntoRunsOfTheStream)
{
    // Ranges are given as begin and first byte after the end, and counts holds the number of items
    // in each run.
    struct Case {
        std::vector<syncdir::SyncItem> items;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        std::vector<size_t> counts;
    };
    // Offsets add up the stored sizes. In the first case the unwanted 5 bytes split the stream
    // into 0-10 and 15-22. In the second the item counts with its 40 compressed bytes, from 3 to
    // 43. A wanted empty item alone needs no range, but inside a run it is counted: 4 + 0 + 2
    // gives 0-6 with three items.
    const Case cases[] = {
        {{item(10, -1, true), item(5, -1, false), item(7, -1, true)}, {{0, 10}, {15, 22}}, {1, 1}},
        {{item(3, -1, false), item(100, 40, true), item(5, -1, false)}, {{3, 43}}, {1}},
        {{item(3, -1, false), item(0, -1, true), item(5, -1, false)}, {}, {}},
        {{item(4, 0, true), item(0, -1, true), item(6, 2, true)}, {{0, 6}}, {3}},
        {{item(4, -1, false), item(6, -1, false)}, {}, {}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<syncdir::detail::Range> ranges = syncdir::detail::buildRanges(nullptr, c.items);
        // Fatal, because the loop indexes both lists by the same count.
        ASSERT_EQ(c.ranges.size(), ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(c.ranges[i].first, ranges[i].begin);
            EXPECT_EQ(c.ranges[i].second, ranges[i].end);
            EXPECT_EQ(c.counts[i], ranges[i].items.size());
        }
    }
}

TEST_F(SyncDirDownload, StreamFetchesOneRangePerRunOnTheManifestsPort)
{
    const std::vector<Entry> entries = {
        {"a.txt", "0123456789"}, {"b.txt", "bbbbb", false, "es3"}, {"c/c.txt", "ccccccc"}};
    // The stream lies beside the manifest, so it has to be found under /sync/ and not at the
    // server's root.
    pub_.publish(entries, "sync/list.json", "all.stream");
    std::unique_ptr<syncdir::SyncDirHttp> dir = open("sync/list.json");
    dir->addProperty("dxt1");
    zo::ScopedLogCapture capture;
    ASSERT_EQ(0, syncAll(*dir).code);
    expectLocal({entries[0], entries[2]});
    auto requests = requestsFor("/sync/all.stream");
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("bytes=0-9", requests[0].range);
    // The files take up 10, 5 and 7 bytes, so the last one starts at 15. HTTP ranges include their
    // last byte, hence 21 here, while the log line gives the end as 22.
    EXPECT_EQ("bytes=15-21", requests[1].range);
    EXPECT_EQ(206, requests[0].status);
    // Stream requests carry no user agent, unlike the per-file requests, which send "SyncDirHttp".
    EXPECT_TRUE(requests[0].userAgent.empty());
    EXPECT_TRUE(capture.sink().contains("syncing from stream"));
    EXPECT_TRUE(capture.sink().contains("streaming: /sync/all.stream [15-22]"));
}

TEST_F(SyncDirDownload, StreamInflatesGzipMembersAndKeepsTheRunAligned)
{
    const std::vector<Entry> entries = {
        {"u1.bin", sampleBytes(300, 20, true), true, "es3"},
        {"x.txt", sampleBytes(3000, 21, true), true},
        {"y.bin", sampleBytes(777, 22, false)},
        {"z.txt", sampleBytes(5000, 23, true), true},
        {"u2.bin", sampleBytes(50, 24, false), false, "es3"},
    };
    pub_.publish(entries, "list.json", "all.stream");
    // A compressed entry lies in the stream as its gzip member, so the offsets are built from the
    // compressed sizes.
    const int64_t zu1 = static_cast<int64_t>(gzip(entries[0].content).size());
    const int64_t zx = static_cast<int64_t>(gzip(entries[1].content).size());
    const int64_t zz = static_cast<int64_t>(gzip(entries[3].content).size());
    // Makes sure that the compressed and plain sizes differ; otherwise a client that mixed them up
    // would still stay aligned.
    ASSERT_LT(zx, 3000);

    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    dir->addProperty("dxt1");
    ASSERT_EQ(0, syncAll(*dir).code);
    expectLocal({entries[1], entries[2], entries[3]});
    auto requests = requestsFor("/all.stream");
    ASSERT_EQ(1u, requests.size());
    // One run covers x, y and z: it starts behind u1's gzip member, takes the 777 plain bytes in
    // the middle and ends before u2. The -1 is there because the last byte is included.
    EXPECT_EQ("bytes=" + std::to_string(zu1) + "-" + std::to_string(zu1 + zx + 777 + zz - 1),
              requests[0].range);
    // Progress counts unpacked bytes, 8777 in all, and not the fewer bytes that were sent.
    EXPECT_EQ(3000 + 777 + 5000, dir->progress().doneBytes);
}

TEST_F(SyncDirDownload, StreamSkipsToTheRunWhenTheServerIgnoresTheRange)
{
    const std::vector<Entry> entries = {
        {"a.txt", "0123456789"}, {"b.txt", sampleBytes(500, 30, true), true, "es3"}, {"c.txt", "ccccccc"}};
    pub_.publish(entries, "list.json", "all.stream");
    dataserver::Faults faults;
    // Each answer is then the whole stream from byte 0. For c.txt the client has to throw away the
    // 10 bytes of a.txt and b.txt's gzip member before its run begins.
    faults.ignoreRange = true;
    pub_.server().setFaults(faults);
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    dir->addProperty("dxt1");
    ASSERT_EQ(0, syncAll(*dir).code);
    expectLocal({entries[0], entries[2]});
    for (const auto& r : requestsFor("/all.stream"))
        EXPECT_EQ(200, r.status);
}

TEST_F(SyncDirDownload, StreamChecksumErrorsNameBothMd5sAndKeepTheFileInPlace)
{
    const std::vector<Entry> entries = {{"a.txt", "0123456789"}, {"c.txt", "ccccccc"}};
    pub_.publish(entries, "list.json", "all.stream");
    writeFile(local_ / "c.txt", "old");
    dataserver::Faults faults;
    faults.path = "/all.stream";
    // a.txt takes up bytes 0 to 9, so byte 12 of the stream is the third byte of c.txt.
    faults.corruptAt = 12;
    faults.corruptCount = 1;
    pub_.server().setFaults(faults);
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    syncdir::SyncOutcome outcome = syncAll(*dir);
    EXPECT_EQ(-1, outcome.code);
    std::string wrong = "ccccccc";
    // Inverts the byte as the server does, to work out the MD5 that the message must report as
    // found.
    wrong[2] ^= static_cast<char>(0xFF);
    EXPECT_EQ("checksum error: " + (local_ / "c.txt") + " md5: " + md5Hex(wrong) +
                  " expected: " + md5Hex("ccccccc"),
              outcome.message);
    EXPECT_EQ("old", readFile(local_ / "c.txt"));
    // Files are finished one by one, so the one before the damage in the same run stays in place
    // although the sync fails.
    EXPECT_EQ("0123456789", readFile(local_ / "a.txt"));
    EXPECT_FALSE(exists(local_ / ("c.txt." + md5Hex("ccccccc"))));
}

TEST_F(SyncDirDownload, StreamCreatesAWantedEmptyFileWithoutARequest)
{
    const std::vector<Entry> entries = {
        {"u1.txt", "xyz", false, "es3"}, {"empty.txt", ""}, {"u2.txt", "abcde", false, "es3"}};
    pub_.publish(entries, "list.json", "all.stream");
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    dir->addProperty("dxt1");
    ASSERT_EQ(0, syncAll(*dir).code);
    // The wanted run holds no bytes, and a Range header cannot express an empty range, so the file
    // is made without asking the server.
    EXPECT_TRUE(requestsFor("/all.stream").empty());
    expectLocal({entries[1]});
}

TEST_F(SyncDirDownload, AnEntryWithoutMd5NeverVerifies)
{
    for (bool stream : {false, true}) {
        // The last field leaves the MD5 out of the manifest. The content itself is right, but with
        // nothing to compare it to it must not be accepted.
        pub_.publish({{"a.txt", "abc", false, "", false}}, "list.json", stream ? "all.stream" : "");
        std::unique_ptr<syncdir::SyncDirHttp> dir = open();
        syncdir::SyncOutcome outcome = syncAll(*dir);
        EXPECT_EQ(-1, outcome.code);
        const std::string expected =
            stream ? "checksum error: " + (local_ / "a.txt") : "download: checksum error: ";
        // Position 0 means that the message starts with the expected text; what follows differs
        // between the two modes.
        EXPECT_EQ(0u, outcome.message.find(expected)) << outcome.message;
        EXPECT_TRUE(listTree(local_.path()).empty());
    }
}

// The manifest of the last complete synchronisation stays beside the folder:
// without a source the folder is checked against it, a download that starts
// to change the folder drops it, and an offline object never downloads.
TEST_F(SyncDirDownload, ACompleteSyncKeepsItsManifestBesideTheFolderForAnOfflineCheck)
{
    const std::string content = sampleBytes(64000, 9, false);
    pub_.publish({{"a/file.bin", content}, {"b.txt", "bee"}});
    // The path is given with a trailing slash, yet the manifest lands beside the folder and not in
    // it, where it would be a file the list does not know.
    const std::string kept = syncdir::SyncDir::keptManifestPath(local_.path() + "/");
    EXPECT_EQ(local_.path() + ".manifest", kept);
    // Makes a new object each time, so each answer reflects the files as they are now. A failed
    // connectKept is returned as it is; otherwise the result is that of the check.
    auto offlineCheck = [this]() {
        std::unique_ptr<syncdir::SyncDir> offline(syncdir::SyncDir::createOffline(fileUri(local_.path())));
        EXPECT_NE(nullptr, offline);
        // The ordinary connect needs a source and fails here; the kept manifest is reached through
        // connectKept.
        EXPECT_EQ(-1, offline->connect().code);
        syncdir::SyncResult connected = offline->connectKept();
        if (connected.code != 0)
            return connected;
        return offline->check();
    };

    syncdir::SyncResult none = offlineCheck();
    EXPECT_EQ(-1, none.code);
    EXPECT_EQ("No complete synchronization is kept.", none.message);

    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    ASSERT_EQ(0, syncAll(*dir).code);
    // The copy is byte for byte what the server sent.
    EXPECT_EQ(readFile(pub_.root() + "/list.json"), readFile(kept));
    syncdir::SyncResult offline = offlineCheck();
    EXPECT_EQ(0, offline.code) << offline.message;
    EXPECT_EQ(0, offline.fileCount);

    // A damaged file shows offline, by its path, and an offline object
    // mends nothing.
    writeFile(local_ / "b.txt", "wasp");
    offline = offlineCheck();
    // A damaged file is a finding and not an error: the code stays 0 and the count tells.
    EXPECT_EQ(0, offline.code);
    EXPECT_EQ(1, offline.fileCount);
    EXPECT_EQ(std::vector<std::string>{"b.txt"}, offline.firstFiles);
    std::unique_ptr<syncdir::SyncDir> mender(syncdir::SyncDir::createOffline(fileUri(local_.path())));
    ASSERT_EQ(0, mender->connectKept().code);
    ASSERT_EQ(1, mender->check().fileCount);
    syncdir::SyncOutcome refused = mender->sync();
    EXPECT_EQ(-1, refused.code);
    EXPECT_EQ("Nothing can be downloaded without a source.", refused.message);
    EXPECT_EQ("wasp", readFile(local_ / "b.txt"));

    // A download that fails has changed the folder: nothing is kept.
    dataserver::Faults faults;
    // b.txt still holds "wasp", so it has to be fetched, and its 404 makes the sync fail after the
    // kept manifest has been dropped.
    faults.notFound.insert("/content/b.txt");
    pub_.server().setFaults(faults);
    dir = open();
    EXPECT_EQ(-1, syncAll(*dir).code);
    EXPECT_FALSE(exists(kept));
    EXPECT_EQ("No complete synchronization is kept.", offlineCheck().message);

    // A check that finds the folder complete keeps the manifest again.
    pub_.server().setFaults(dataserver::Faults());
    // Mended by hand, so the check finds nothing to download and no sync is needed.
    writeFile(local_ / "b.txt", "bee");
    dir = open();
    ASSERT_EQ(0, dir->connect().code);
    ASSERT_EQ(0, dir->check().fileCount);
    // The check alone wrote the manifest again, since sync was not called on this object.
    EXPECT_EQ(readFile(pub_.root() + "/list.json"), readFile(kept));
    EXPECT_EQ(0, offlineCheck().fileCount);
}

// Offline, the check names the first files that differ, in manifest order,
// and the kept manifest tells when its synchronisation completed (the time
// it was written), not when the server built the folder.
TEST_F(SyncDirDownload, AnOfflineCheckNamesTheFirstDifferingFilesAndWhenTheSyncCompleted)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back({"d" + std::to_string(i) + "/f.txt", "content " + std::to_string(i)});
    pub_.publish(entries);
    std::unique_ptr<syncdir::SyncDirHttp> dir = open();
    ASSERT_EQ(0, syncAll(*dir).code);
    const std::string kept = syncdir::SyncDir::keptManifestPath(local_.path() + "/");
    // 2026-03-04T05:06:07Z
    const struct timespec completed[2] = {{1772600767, 0}, {1772600767, 0}};
    // Sets the kept manifest's modification time, from which keptAt is read, to a known moment.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, kept.c_str(), completed, AT_SYMLINK_NOFOLLOW));
    // Changed out of order, so that the order of the names below must come from the manifest and
    // not from the times of change. d2 stays intact.
    for (size_t i : {6u, 1u, 0u, 3u, 5u, 4u})
        writeFile(local_ / entries[i].path, "changed");

    std::unique_ptr<syncdir::SyncDir> offline(syncdir::SyncDir::createOffline(fileUri(local_.path())));
    const syncdir::SyncResult connected = offline->connectKept();
    ASSERT_EQ(0, connected.code) << connected.message;
    EXPECT_EQ("2026-03-04T05:06:07Z", connected.keptAt);
    // lastUpdate is a different time from the one the file was written, so the two must not be
    // mixed up.
    EXPECT_NE(connected.keptAt, connected.lastUpdate);
    const syncdir::SyncResult checked = offline->check();
    // All six changed files are counted but five are named, so d6 is missing from the list; the
    // count is the figure to trust.
    EXPECT_EQ(6, checked.fileCount);
    EXPECT_EQ((std::vector<std::string>{"d0/f.txt", "d1/f.txt", "d3/f.txt", "d4/f.txt", "d5/f.txt"}),
              checked.firstFiles);

    // A kept manifest that is gone has no time.
    ASSERT_EQ(0, ::unlink(kept.c_str()));
    std::unique_ptr<syncdir::SyncDir> none(syncdir::SyncDir::createOffline(fileUri(local_.path())));
    EXPECT_EQ("", none->connectKept().keptAt);
}

} // namespace
