// The factory, the manifest, the comparison with the local folder, the
// property filter and the progress record.

#include <qcltest/syncdir_support.h>

#include <syncdir/manifest.h>

#include <zo/log.h>

#include <Poco/Exception.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace synctest;

namespace {

// Exercises how a sync object is built from a source and a target URI, reads a manifest, compares
// its entries with a local folder and keeps count of progress. The fixture tests mostly publish a
// manifest on a local server, connect a new object to it and look at the result and the entries;
// connect() comes before check() because it supplies the entry list. The parser tests hand their
// text straight to parseManifest, with no server between. Results share one convention for the
// code: 0 for success, -1 for a refusal and 1 for a cancel.
TEST(SyncDirCreate, AcceptsHttpAndHttpsSourcesAndAbsoluteFolderTargets)
{
    TempDir dir;
    writeFile(dir / "plain.txt", "x");
    struct Case {
        std::string source;
        std::string target;
        bool created;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/list.json", fileUri(dir.path()), true},
        {"HTTP://127.0.0.1:1/list.json", fileUri(dir.path()), true},
        {"https://127.0.0.1:1/list.json", fileUri(dir.path()), true},
        {"ftp://127.0.0.1/list.json", fileUri(dir.path()), false},
        {"file:///tmp/list.json", fileUri(dir.path()), false},
        {"http://127.0.0.1:1/list.json", "file://" + dir.path(), true},           // exists, no "/"
        {"http://127.0.0.1:1/list.json", "file://" + dir.path() + "/new/", true}, // folder form
        {"http://127.0.0.1:1/list.json", "file://" + dir.path() + "/new", false}, // neither
        {"http://127.0.0.1:1/list.json", "file://" + dir.path() + "/plain.txt", false},
        {"http://127.0.0.1:1/list.json", "file:relative/folder/", false},
        {"http://127.0.0.1:1/list.json", "file://otherhost" + dir.path() + "/", false},
        {"http://127.0.0.1:1/list.json", "http://127.0.0.1" + dir.path() + "/", false},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that a refusal logged by an earlier case cannot satisfy
        // the check of a later one.
        zo::ScopedLogCapture capture;
        std::unique_ptr<syncdir::SyncDir> created(syncdir::SyncDir::create(c.source, c.target));
        EXPECT_EQ(c.created, created != nullptr) << c.source << " " << c.target;
        // The log text is expected just where the target is at fault. A refused case with an
        // "ftp:" or "file:" source makes one of the comparisons 0, so for it the text must be
        // absent: the source was the reason.
        bool targetRefused =
            !c.created && c.source.compare(0, 4, "ftp:") != 0 && c.source.compare(0, 5, "file:");
        EXPECT_EQ(targetRefused, capture.sink().contains("targetUri must be absolute directory path"))
            << c.target;
    }
}

TEST(SyncDirCreate, ATextThatIsNoUriRaisesTheParsersError)
{
    // Port 99999 is above 65535, so the URI cannot be parsed. Callers have to expect this
    // exception as well as the null pointer that an unsuitable but well-formed URI gives.
    EXPECT_THROW(syncdir::SyncDir::create("http://127.0.0.1:99999/list.json", "file:///tmp/"),
                 Poco::SyntaxException);
}

// Gives each test its own published folder with a server and its own empty target folder. dir_ is
// declared last and so is destroyed first, while the folder and the server it was connected to
// still exist.
class SyncDirManifest : public ::testing::Test {
protected:
    syncdir::SyncResult connectTo(const std::string& rel)
    {
        // Replaces the object of an earlier call, so a test that loops over cases starts each one
        // without the entries, tags or cancel state of the case before. References into the old
        // items() end here.
        dir_ = makeSync(pub_.url(rel), local_.path());
        return dir_->connect();
    }
    syncdir::SyncResult connectJson(const std::string& json)
    {
        // The same name is used for each manifest, so a later call overwrites the text of the
        // earlier one.
        pub_.writeRaw("m.json", json);
        return connectTo("m.json");
    }

    Published pub_;
    TempDir local_;
    std::unique_ptr<syncdir::SyncDirHttp> dir_;
};

TEST_F(SyncDirManifest, AManifestLargerThanTheBoundIsRefusedFetchedOrKept)
{
    // A manifest padded with blanks to its size: as text or gzip-compressed
    // (where the bound counts the inflated text).
    auto padded = [](int64_t bytes) {
        std::string json = R"({"version": 5, "files": {"required": [{"path": "a.txt", "size": 1}]}})";
        // JSON allows white space after the last brace, so the padded text is still a valid
        // manifest with one entry and its length is the one thing that can get it refused.
        json.resize(size_t(bytes), ' ');
        return json;
    };
    // The bound itself is still accepted and one byte more is not. The gzip case shrinks to a
    // small download because it is nearly all blanks, so a check of the downloaded size alone
    // would let it through.
    const std::pair<bool, int64_t> fetched[] = {{false, syncdir::kMaxManifestBytes},
                                                {false, syncdir::kMaxManifestBytes + 1},
                                                {true, syncdir::kMaxManifestBytes + 1}};
    for (const auto& [compressed, bytes] : fetched) {
        SCOPED_TRACE(std::to_string(bytes) + (compressed ? " gzip" : ""));
        const std::string rel = compressed ? "list.json.gz" : "list.json";
        pub_.writeRaw(rel, compressed ? gzip(padded(bytes)) : padded(bytes));
        const syncdir::SyncResult r = connectTo(rel);
        EXPECT_EQ(bytes > syncdir::kMaxManifestBytes ? -1 : 0, r.code) << r.message;
        if (bytes > syncdir::kMaxManifestBytes) {
            EXPECT_EQ("The manifest is too large.", r.message);
        } else {
            EXPECT_EQ(1, r.fileCount);
        }
    }
    // The same limits for the copy kept in the target folder. An offline object is made from the
    // target alone, and connectKept() reads that copy where connect() would fetch one, with its
    // own wording for the refusal.
    for (int64_t bytes : {syncdir::kMaxManifestBytes, syncdir::kMaxManifestBytes + 1}) {
        writeFile(syncdir::SyncDir::keptManifestPath(local_.path() + "/"), padded(bytes));
        std::unique_ptr<syncdir::SyncDir> offline(syncdir::SyncDir::createOffline(fileUri(local_.path())));
        ASSERT_TRUE(offline);
        const syncdir::SyncResult r = offline->connectKept();
        EXPECT_EQ(bytes > syncdir::kMaxManifestBytes ? -1 : 0, r.code) << bytes << ": " << r.message;
        if (bytes > syncdir::kMaxManifestBytes) {
            EXPECT_EQ("The kept manifest is too large.", r.message);
        }
    }
}

TEST_F(SyncDirManifest, GzipIsRecognisedByTheLastSegmentsExtensionOrByContentType)
{
    const std::string json = R"({"version": 5, "files": {"required": [{"path": "a.txt", "size": 1}]}})";
    pub_.writeRaw("sync/list.json.gz", gzip(json));
    pub_.writeRaw("sync/list.bin", gzip(json));
    pub_.writeRaw("sync/plain.json", json);
    dataserver::Faults faults;
    // The first type says nothing of gzip, so the extension has to decide; the second belongs to a
    // name without ".gz", so the type has to decide. Each sign is thereby tested without the
    // other.
    faults.contentTypes["/sync/list.json.gz"] = "application/octet-stream";
    faults.contentTypes["/sync/list.bin"] = "application/x-gzip";
    pub_.server().setFaults(faults);

    struct Case {
        std::string rel;
        int code;
    };
    // In the last case the segment ends in "?v=1", not in ".gz", and the type does not help
    // either. The gzip bytes then reach the JSON parser as they are, which explains the JSON error
    // expected below.
    const Case cases[] = {
        {"sync/list.json.gz", 0},      // by extension, whatever the type
        {"sync/list.bin", 0},          // by content type
        {"sync/plain.json", 0},        // plain
        {"sync/list.json.gz?v=1", -1}, // the query is part of the last segment
    };
    for (const Case& c : cases) {
        syncdir::SyncResult r = connectTo(c.rel);
        EXPECT_EQ(c.code, r.code) << c.rel << ": " << r.message;
        if (c.code == 0)
            EXPECT_EQ(1, r.fileCount) << c.rel;
        else
            EXPECT_EQ("Failed to parse response (JSON error)", r.message);
    }
}

TEST_F(SyncDirManifest, ReadsVersionsAndRejectsMalformedManifests)
{
    struct Case {
        std::string json;
        int code;
        std::string message; // exact, or a part after '~'
    };
    const std::string entry = R"({"path": "a", "size": 1})";
    // Accepted versions run from 3 up to at least 5.5, while 2 and 6 are out. A missing version
    // and the string "5" count as a mismatch, not as a schema error. A size that is negative,
    // absent or too large for the integer (1e300) ends in one and the same check, item.size >= 0.
    const Case cases[] = {
        {R"({"version": 3})", 0, ""},
        {R"({"version": 5.5})", 0, ""},
        {R"({"version": 2})", -1, "Version mismatch."},
        {R"({"version": 6})", -1, "Version mismatch."},
        {R"({"files": {"required": []}})", -1, "Version mismatch."},
        {R"({"version": "5"})", -1, "Version mismatch."},
        {"<html><body>Not Found</body></html>", -1, "Failed to parse response (JSON error)"},
        {R"({"version": 5, "compression": "zip"})", -1, "~compression == \"gzip\""},
        {R"({"version": 5, "compression": "gzip", "files": {"required": [)" + entry + "]}}", 0, ""},
        {R"({"version": 5, "files": {"required": [{"size": 1}]}})", -1,
         "Schema error. Missing \"path\" element."},
        {R"({"version": 5, "files": {"required": [{"path": "a", "size": -1}]}})", -1, "~item.size >= 0"},
        {R"({"version": 5, "files": {"required": [{"path": "a"}]}})", -1, "~item.size >= 0"},
        {R"({"version": 5, "files": {"required": [{"path": "a", "size": 1e300}]}})", -1, "~item.size >= 0"},
    };
    for (const Case& c : cases) {
        syncdir::SyncResult r = connectJson(c.json);
        EXPECT_EQ(c.code, r.code) << c.json << ": " << r.message;
        // An empty expected text takes the exact comparison, so a successful connect must also
        // leave its message empty.
        if (!c.message.empty() && c.message[0] == '~')
            EXPECT_NE(std::string::npos, r.message.find(c.message.substr(1))) << r.message;
        else
            EXPECT_EQ(c.message, r.message) << c.json;
    }
}

TEST_F(SyncDirManifest, AManifestWithoutFilesHasNoEntries)
{
    // "files" may be absent altogether; that is a success with nothing to do, not a schema error.
    // The result still carries the date, the source as given and the target with a closing slash.
    syncdir::SyncResult r = connectJson(R"({"version": 4, "last_update": "2024-05-06"})");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(0, r.fileCount);
    EXPECT_EQ("2024-05-06", r.lastUpdate);
    EXPECT_EQ(pub_.url("m.json"), r.source);
    EXPECT_EQ(local_.path() + "/", r.target);
    EXPECT_TRUE(dir_->items().empty());
}

TEST_F(SyncDirManifest, EntryUrlsFollowTheBaseAndTheManifestsFolder)
{
    const std::string host = pub_.server().baseUrl();
    struct Case {
        std::string base; // "-": no "base"
        std::string expected;
    };
    // The base is resolved like a relative link against the manifest's URL. Without a closing
    // slash its last segment is dropped: "/data/x" gives "/data/a/b.png", "/data/x/" gives
    // "/data/x/a/b.png". A base with no host stays on the manifest's host, and with no base at all
    // the files lie in "content/" beside the manifest.
    const Case cases[] = {
        {"-", host + "/sync/content/a/b.png"},
        {"http://example.invalid:8080/data/x", "http://example.invalid:8080/data/a/b.png"},
        {"http://example.invalid:8080/data/x/", "http://example.invalid:8080/data/x/a/b.png"},
        {"/data/x/", host + "/data/x/a/b.png"},
        {"files/", host + "/sync/files/a/b.png"},
    };
    for (const Case& c : cases) {
        std::string base = c.base == "-" ? "" : "\"base\": \"" + c.base + "\", ";
        pub_.writeRaw(
            "sync/list.json.gz",
            gzip("{\"version\": 5, " + base + R"("files": {"required": [{"path": "a/b.png", "size": 3}]}})"));
        syncdir::SyncResult r = connectTo("sync/list.json.gz");
        ASSERT_EQ(0, r.code) << r.message;
        ASSERT_EQ(1u, dir_->items().size());
        EXPECT_EQ(c.expected, dir_->items()[0].url) << c.base;
        // The base changes where a file is fetched from, not where it is stored, so the target is
        // the same in each case.
        EXPECT_EQ(local_.path() + "/a/b.png", dir_->items()[0].target.toString());
    }
}

TEST_F(SyncDirManifest, TheStreamLocationLiesInTheManifestsFolder)
{
    struct Case {
        std::string stream; // "-": none
        std::string expected;
    };
    // The result is a path on the manifest's host, without scheme or host, and percent-encoded, as
    // the blank in the last case shows. An empty "stream" is the same as none and must not turn
    // into the folder "/sync/" itself.
    const Case cases[] = {
        {"s/all.bin", "/sync/s/all.bin"}, {"", ""}, {"-", ""}, {"all data.bin", "/sync/all%20data.bin"}};
    for (const Case& c : cases) {
        std::string stream = c.stream == "-" ? "" : ", \"stream\": \"" + c.stream + "\"";
        pub_.writeRaw("sync/list.json", "{\"version\": 5" + stream + "}");
        ASSERT_EQ(0, connectTo("sync/list.json").code);
        EXPECT_EQ(c.expected, dir_->streamLocation()) << c.stream;
    }
}

TEST_F(SyncDirManifest, TransferSizesUseZsizeFromOne)
{
    // A zsize of 0 means not compressed, just like an absent one, so z0 transfers its full 10
    // bytes. The transfer adds up to 10 + 1 + 4 + 10 = 25 bytes, the files on disk to 4 * 10 = 40.
    syncdir::SyncResult r = connectJson(R"({"version": 5, "files": {"required": [
        {"path": "z0", "size": 10, "zsize": 0},
        {"path": "z1", "size": 10, "zsize": 1},
        {"path": "z4", "size": 10, "zsize": 4},
        {"path": "none", "size": 10}]}})");
    ASSERT_EQ(0, r.code) << r.message;
    EXPECT_EQ(4, r.fileCount);
    EXPECT_EQ(10 + 1 + 4 + 10, r.transferBytes);
    EXPECT_EQ(40, r.bytes);
    const auto& items = dir_->items();
    ASSERT_EQ(4u, items.size());
    EXPECT_FALSE(items[0].compressed);
    EXPECT_EQ(10, items[0].transferSize());
    EXPECT_TRUE(items[1].compressed);
    EXPECT_EQ(1, items[1].transferSize());
    EXPECT_EQ(4, items[2].transferSize());
    // An absent zsize is stored as -1, so it can still be told from a 0 in the manifest.
    EXPECT_EQ(-1, items[3].zsize);
}

TEST_F(SyncDirManifest, NoEntryReachesOutsideTheTargetFolder)
{
    struct Case {
        std::string path;
        std::string md5;
        std::string target; // relative to the folder; empty: refused
    };
    // A path is judged after its dots are resolved: "a/../b.txt" stays inside and becomes "b.txt",
    // "a/../../x.txt" climbs out. An empty path and "a/.." name the folder itself and no file. The
    // md5 is held to the same care because it becomes part of a side file's name; the four
    // backslashes here are two in the JSON and one in the value.
    const Case cases[] = {
        {"../x.txt", "", ""},
        {"a/../../x.txt", "", ""},
        {"/etc/passwd", "", ""},
        {"", "", ""},
        {"a/..", "", ""},
        {"a.txt", "../../x", ""},
        {"a.txt", "ab\\\\cd", ""},
        {"a/../b.txt", "", "b.txt"},
        {"./a//c/./d.txt", "", "a/c/d.txt"},
    };
    for (const Case& c : cases) {
        syncdir::SyncResult r = connectJson(R"({"version": 5, "files": {"required": [{"path": ")" + c.path +
                                            R"(", "md5": ")" + c.md5 + R"(", "size": 1}]}})");
        if (c.target.empty()) {
            EXPECT_EQ(-1, r.code) << c.path << " " << c.md5;
            // Nothing is fetched or written for a refused manifest.
            EXPECT_EQ(-1, dir_->sync().code);
        } else {
            ASSERT_EQ(0, r.code) << c.path << ": " << r.message;
            EXPECT_EQ(local_.path() + "/" + c.target, dir_->items().back().target.toString());
        }
    }
    // Holds for the accepted cases too: connect() only reads the manifest and creates nothing in
    // the target folder.
    EXPECT_TRUE(listTree(local_.path()).empty());
    EXPECT_FALSE(exists(local_.path() + "/../x.txt"));
}

TEST_F(SyncDirManifest, AnErrorStatusIsNoManifestWhateverItsBody)
{
    // The body is a valid manifest throughout. The case without an injected status proves that, so
    // in the other cases the status alone causes the refusal.
    pub_.writeRaw("m.json", R"({"version": 5, "files": {"required": [{"path": "a.txt", "size": 1}]}})");
    struct Case {
        int status; // 0: none injected
        std::string message;
    };
    // 203 is refused although it belongs to the 2xx statuses, so testing for the success class
    // would not be enough.
    const Case cases[] = {
        {0, ""},
        {404, "The manifest could not be fetched: 404 Not Found"},
        {500, "The manifest could not be fetched: 500 Internal Server Error"},
        {503, "The manifest could not be fetched: 503 Service Unavailable"},
        {203, "The manifest could not be fetched: 203 Non-Authoritative Information"},
    };
    for (const Case& c : cases) {
        dataserver::Faults faults;
        if (c.status != 0)
            faults.statuses["/m.json"] = c.status;
        pub_.server().setFaults(faults);
        syncdir::SyncResult r = connectTo("m.json");
        EXPECT_EQ(c.status == 0 ? 0 : -1, r.code) << c.status;
        EXPECT_EQ(c.message, r.message);
        EXPECT_EQ(c.status == 0 ? 1u : 0u, dir_->items().size()) << c.status;
        // After a failed connect the object has no entries, and sync() must report a failure, not
        // the success of an empty list.
        if (c.status != 0) {
            EXPECT_EQ(-1, dir_->sync().code);
        }
    }
    EXPECT_TRUE(listTree(local_.path()).empty());
}

TEST_F(SyncDirManifest, ANetworkFailureIsAFailedSource)
{
    // Declared outside the block because the server is gone at its end. What remains is the number
    // of a port that was free for use a moment ago, where a connection is expected to fail.
    uint16_t port;
    {
        Published gone;
        port = gone.server().port();
    }
    std::unique_ptr<syncdir::SyncDirHttp> dir =
        makeSync("http://127.0.0.1:" + std::to_string(port) + "/list.json", local_.path());
    syncdir::SyncResult r = dir->connect();
    EXPECT_EQ(-1, r.code);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(SyncDirManifest, ACancelledObjectReadsNoManifest)
{
    pub_.writeRaw("m.json", R"({"version": 5})");
    dir_ = makeSync(pub_.url("m.json"), local_.path());
    // Cancelled before connect() starts, and the flag must survive that call: connect() does not
    // clear it, so the object stays cancelled. The manifest is valid, hence the code 1 comes from
    // the cancel, which callers can tell from a failure's -1.
    dir_->cancel();
    syncdir::SyncResult r = dir_->connect();
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("User cancelled", r.message);
    EXPECT_TRUE(dir_->isCancelled());
}

TEST(SyncDirPropertyFilter, ComparesTheWholeTagCaseSensitively)
{
    TempDir local;
    struct Case {
        std::string properties;
        std::vector<std::string> added;
        bool wanted;
    };
    // An entry without properties is wanted whatever the tags, and with no tags added every entry
    // here is wanted. Otherwise the entry's whole text must equal one added tag. "es3,dxt1" is not
    // split at the comma, so adding "es3" and "dxt1" separately does not match it.
    const Case cases[] = {
        {"", {}, true},
        {"", {"dxt1"}, true},
        {"es3", {}, true},
        {"es3", {"es3"}, true},
        {"es3", {"dxt1", "dxt5"}, false},
        {"ES3", {"es3"}, false},
        {"es3,dxt1", {"es3", "dxt1"}, false},
        {"es3,dxt1", {"es3,dxt1"}, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<syncdir::SyncDirHttp> dir = makeSync("http://127.0.0.1:1/m.json", local.path());
        for (const std::string& tag : c.added) {
            // Added twice on purpose: a repeated tag must not change the answer.
            dir->addProperty(tag);
            dir->addProperty(tag);
        }
        syncdir::SyncItem item;
        item.properties = c.properties;
        EXPECT_EQ(c.wanted, dir->matchesProperties(item)) << c.properties;
    }
}

TEST_F(SyncDirManifest, CheckCountsOnlyFilesThatDifferOrAreFilteredIn)
{
    TempDir outside;
    const std::string same = "same content", changed = "new content!", extra = "extra file";
    writeFile(outside / "linked.txt", same);
    // Each name tells its case. nomd5.txt has the right content but no MD5 to prove it, and
    // upper.txt has the right MD5 in capitals, which the comparison does not accept; both are
    // therefore fetched again.
    pub_.publish({{"same.txt", same},
                  {"changed.txt", changed},
                  {"missing.txt", "missing"},
                  {"nomd5.txt", same, false, "", false},
                  {"upper.txt", same, false, "", true, Poco::toUpper(md5Hex(same))},
                  {"linked.txt", same},
                  {"tagged.txt", extra, false, "es3"},
                  {"other.txt", extra, false, "dxt1"}});
    writeFile(local_ / "same.txt", same);
    writeFile(local_ / "changed.txt", "old content!"); // same size, other MD5
    writeFile(local_ / "nomd5.txt", same);
    writeFile(local_ / "upper.txt", same);
    writeFile(local_ / "other.txt", extra);
    // The link leads to the right content, so a check that followed it would call the file up to
    // date and count 5 files.
    ASSERT_EQ(0, ::symlink((outside / "linked.txt").c_str(), (local_ / "linked.txt").c_str()));

    dir_ = makeSync(pub_.url("list.json"), local_.path());
    // With this tag set, tagged.txt ("es3") is counted because it is missing locally, while
    // other.txt ("dxt1") is left out by the filter.
    dir_->addProperty("es3");
    ASSERT_EQ(0, dir_->connect().code);
    syncdir::SyncResult first = dir_->check();
    EXPECT_EQ(0, first.code) << first.message;
    // changed, missing, nomd5, upper, linked (a link is not followed), tagged
    EXPECT_EQ(6, first.fileCount);
    // In numbers 12 for changed, 7 for missing, 3 * 12 for nomd5, upper and linked, and 10 for
    // tagged: 65 bytes. No entry is compressed, so the transfer is the same.
    const int64_t expectedBytes = int64_t(changed.size() + 7 + 3 * same.size() + extra.size());
    EXPECT_EQ(expectedBytes, first.bytes);
    EXPECT_EQ(expectedBytes, first.transferBytes);
    // A second check must start its totals anew; adding to the old ones would give 12 files.
    syncdir::SyncResult second = dir_->check();
    EXPECT_EQ(first.fileCount, second.fileCount);
    EXPECT_EQ(first.bytes, second.bytes);
    std::vector<bool> wanted;
    for (const auto& item : dir_->items())
        wanted.push_back(item.wanted);
    // The flags follow the order of the published list: same.txt first, other.txt last.
    EXPECT_EQ((std::vector<bool>{false, true, true, true, true, true, true, false}), wanted);
}

TEST(SyncDirProgress, KeepsFractionsAndTheTransferEstimate)
{
    syncdir::detail::ProgressTracker tracker;
    syncdir::SyncItem item;
    item.target = Poco::Path("/data/x/file.bin");
    item.size = 200;

    // The arguments are the number of files, their bytes and their transfer bytes. After 50 + 200
    // bytes the total fraction is 250 / 1000 = 0.25, and the estimate is that share of the 400
    // transfer bytes, 100.
    tracker.start(2, 1000, 400);
    tracker.beginFile(1, item);
    tracker.advance(50);
    tracker.advance(200);
    syncdir::SyncProgress p = tracker.snapshot();
    EXPECT_EQ(2, p.fileCount);
    EXPECT_EQ(1000, p.totalBytes);
    EXPECT_EQ(400, p.totalTransferBytes);
    EXPECT_EQ(250, p.doneBytes);
    EXPECT_EQ(250, p.fileDone);
    EXPECT_EQ(200, p.fileSize);
    EXPECT_EQ(1, p.fileIndex);
    EXPECT_EQ("/data/x/file.bin", p.currentPath);
    EXPECT_FLOAT_EQ(0.25f, p.fraction);
    // 250 bytes of a 200-byte file give 1.25: the fraction is not capped at 1, so code that draws
    // it must allow for more.
    EXPECT_FLOAT_EQ(1.25f, p.fileFraction);
    EXPECT_EQ(100, p.transferDoneEstimate);

    // A new file sets the file's own count back to 0 but leaves the total at 250.
    tracker.beginFile(0, item);
    p = tracker.snapshot();
    EXPECT_EQ(0, p.fileDone);
    EXPECT_EQ(0.0f, p.fileFraction);
    EXPECT_EQ(250, p.doneBytes);

    // 1/3 of 1000 transfer bytes, truncated.
    tracker.reset();
    tracker.start(1, 3, 1000);
    tracker.advance(1);
    EXPECT_EQ(333, tracker.snapshot().transferDoneEstimate);

    // Sizes past a float's precision: a finished transfer reports exactly
    // its size.
    tracker.reset();
    // Floats near 74354285 are 8 apart, so an estimate calculated as a float would come out as
    // 74354288 even at a fraction of exactly 1.
    tracker.start(1, 340000003, 74354285);
    tracker.advance(340000003);
    EXPECT_EQ(74354285, tracker.snapshot().transferDoneEstimate);
    // Brings the estimate back to 333, a value the next step can recognise. No reset() may follow
    // before that step, since the point is that start() alone does not clear it.
    tracker.reset();
    tracker.start(1, 3, 1000);
    tracker.advance(1);

    // Without a total the fraction stays 0 and the estimate keeps its value.
    tracker.start(1, 0, 1000);
    tracker.advance(1);
    p = tracker.snapshot();
    EXPECT_EQ(0.0f, p.fraction);
    EXPECT_EQ(333, p.transferDoneEstimate);
    // An empty file has the same division by zero to avoid, so its fraction stays 0 even after
    // bytes were reported.
    item.size = 0;
    tracker.beginFile(0, item);
    tracker.advance(5);
    EXPECT_EQ(0.0f, tracker.snapshot().fileFraction);

    tracker.reset();
    p = tracker.snapshot();
    EXPECT_EQ(0, p.doneBytes);
    EXPECT_EQ(0, p.totalBytes);
    EXPECT_EQ(0, p.fileCount);
    EXPECT_TRUE(p.currentPath.empty());
}

// --- the parser on its own ---------------------------------------------------

// A manifest of entries given as JSON objects.
std::string manifestOf(const std::vector<std::string>& entries)
{
    std::string text = R"({"version": 5, "files": {"required": [)";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? ", " : "") + entries[i];
    return text + "]}}";
}

// Parses against a fixed manifest URL and a fixed target folder. Nothing creates that folder or
// serves that URL here; they just give the parser something to build paths and URLs from.
syncdir::SyncOutcome parse(const std::string& text, syncdir::Manifest& manifest)
{
    return syncdir::parseManifest(text, Poco::URI("http://127.0.0.1:8080/sync/list.json"),
                                  Poco::Path("/data/folder/"), manifest);
}

TEST(SyncDirManifestParser, NoEntryIsAnotherEntrysSideFile)
{
    const std::string m = md5Hex("a");
    auto entry = [](const std::string& path, const std::string& md5) {
        return R"({"path": ")" + path + R"(", "md5": ")" + md5 + R"(", "size": 1})";
    };
    struct Case {
        std::vector<std::string> entries;
        std::string message; // empty: accepted
    };
    // A side file is the target path, a dot and the md5. So "a.bin" with an empty md5 claims
    // "a.bin.", and "d/a" with "b.c" claims the same "d/a.b.c" as "d/a.b" with "c". The order of
    // the entries does not matter, and paths are compared after their dots are resolved. Another
    // md5 or another folder is no clash.
    const Case cases[] = {
        {{entry("a.bin", m), entry("a.bin." + m, m)},
         "Schema error. An entry's side file is the file of another entry: a.bin." + m},
        {{entry("a.bin." + m, m), entry("a.bin", m)},
         "Schema error. An entry's side file is the file of another entry: a.bin." + m},
        {{entry("d/a.bin", m), entry("x/../d/./a.bin." + m, m)},
         "Schema error. An entry's side file is the file of another entry: d/a.bin." + m},
        {{entry("a.bin", ""), entry("a.bin.", m)},
         "Schema error. An entry's side file is the file of another entry: a.bin."},
        {{entry("d/a", "b.c"), entry("d/a.b", "c")}, "Schema error. Two entries share the side file d/a.b.c"},
        {{entry("a.bin", m), entry("a.bin." + md5Hex("b"), m), entry("b/a.bin." + m, m)}, ""},
        {{entry("a.bin", m), entry("a.bin", m)}, ""}, // the same file twice claims one side file
    };
    for (const Case& c : cases) {
        syncdir::Manifest manifest;
        syncdir::SyncOutcome outcome = parse(manifestOf(c.entries), manifest);
        // Prints the second entry, so each case must list at least two.
        EXPECT_EQ(c.message.empty() ? 0 : -1, outcome.code) << c.entries[1];
        EXPECT_EQ(c.message, outcome.message);
    }
}

TEST(SyncDirManifestParser, TotalsThatAnInt64CannotHoldAreRefused)
{
    // 2^53, the largest exact size; 1024 of them are 2^63.
    const std::string large = "9007199254740992";
    // Numbered paths keep the entries distinct, so a refusal cannot come from two of them sharing
    // a file.
    auto entries = [&](size_t count, const std::string& fields) {
        std::vector<std::string> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(R"({"path": "f)" + std::to_string(i) + R"(", )" + fields + "}");
        return out;
    };
    struct Case {
        size_t count;
        std::string fields;
        bool accepted;
    };
    // 1023 * 2^53 is 2^63 - 2^53 and still fits; one entry more gives 2^63, one above the largest
    // int64. Both totals are guarded separately: in the last case the transfer adds up to just
    // 1100 bytes, yet the sizes are too much.
    const Case cases[] = {
        {1023, R"("size": )" + large, true},
        {1024, R"("size": )" + large, false},
        {1023, R"("size": 1, "zsize": )" + large, true},
        {1024, R"("size": 1, "zsize": )" + large, false},
        {1100, R"("size": )" + large + R"(, "zsize": 1)", false},
    };
    for (const Case& c : cases) {
        syncdir::Manifest manifest;
        syncdir::SyncOutcome outcome = parse(manifestOf(entries(c.count, c.fields)), manifest);
        EXPECT_EQ(c.accepted ? 0 : -1, outcome.code) << c.count << " " << c.fields;
        if (c.accepted) {
            // A sum that wrapped round would typically turn negative, so the sign is checked as
            // well as the code.
            EXPECT_GT(manifest.bytes, 0);
            EXPECT_GT(manifest.transferBytes, 0);
            EXPECT_EQ(static_cast<int32_t>(c.count), manifest.fileCount);
        } else {
            EXPECT_EQ("Schema error. The sizes of the files add up to more than can be stored.",
                      outcome.message);
        }
    }
}

TEST(SyncDirManifestParser, ListsAtMostTheBoundOfEntries)
{
    // Entries as short as a manifest can list them: the bound, not the
    // bytes, stops the longer list.
    auto entries = [](size_t count) {
        std::vector<std::string> out;
        out.reserve(count);
        for (size_t i = 0; i < count; ++i)
            out.push_back(R"({"path": "f)" + std::to_string(i) + R"(", "size": 0})");
        return out;
    };
    // The bound is inclusive: 65536 entries are accepted, 65537 are refused, and the refused
    // manifest must come back without a partial list.
    for (size_t count : {syncdir::kMaxEntries, syncdir::kMaxEntries + 1}) {
        syncdir::Manifest manifest;
        syncdir::SyncOutcome outcome = parse(manifestOf(entries(count)), manifest);
        if (count <= syncdir::kMaxEntries) {
            EXPECT_EQ(0, outcome.code) << outcome.message;
            EXPECT_EQ(count, manifest.items.size());
        } else {
            EXPECT_EQ(-1, outcome.code);
            EXPECT_EQ("Schema error. The manifest lists 65537 files, more than 65536.", outcome.message);
            EXPECT_TRUE(manifest.items.empty());
        }
    }
}

TEST(SyncDirManifestParser, PlacesEntriesBelowTheTargetAndFilesOnTheManifestsHost)
{
    syncdir::Manifest manifest;
    syncdir::SyncOutcome outcome = parse(
        R"({"version": 4, "last_update": "x", "stream": "all.bin", "files": {"required": [
            {"path": "a/./b/../c.txt", "md5": "m", "size": 3, "zsize": 2, "properties": "es3"}]}})",
        manifest);
    ASSERT_EQ(0, outcome.code) << outcome.message;
    EXPECT_EQ("x", manifest.lastUpdate);
    EXPECT_EQ("/sync/all.bin", manifest.streamLocation);
    EXPECT_EQ(1, manifest.fileCount);
    EXPECT_EQ(3, manifest.bytes);
    EXPECT_EQ(2, manifest.transferBytes);
    ASSERT_EQ(1u, manifest.items.size());
    const syncdir::SyncItem& item = manifest.items[0];
    // The URL keeps the path as the manifest writes it, dots included, whereas the target has them
    // resolved to "a/c.txt".
    EXPECT_EQ("http://127.0.0.1:8080/sync/content/a/./b/../c.txt", item.url);
    EXPECT_EQ("/data/folder/a/c.txt", item.target.toString());
    // The side path is built from the resolved target, with the md5 "m" as its ending. The parser
    // took that md5 although it is no real digest; it does not insist on 32 hex digits.
    EXPECT_EQ("/data/folder/a/c.txt.m", syncdir::sidePathOf(item));
    EXPECT_TRUE(item.compressed);
    EXPECT_EQ("es3", item.properties);
}

} // namespace
