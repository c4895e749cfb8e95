/*
 * Sets up and runs folder synchronisations for tests. Published lays out content files, gzip
 * copies, an optional stream and a JSON manifest in a temporary root of its own, which an
 * in-process data server serves from construction on. A test passes url() of the manifest as the
 * source and a local folder to makeSync, then hands the result to syncAll, which drives the
 * client. listTree, readFile and md5Hex serve to compare the outcome with what was published.
 */
#include <qcltest/syncdir_support.h>

#include <zo/json.h>

#include <Poco/File.h>
#include <Poco/MD5Engine.h>
#include <Poco/Path.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace synctest {

TempDir::TempDir()
{
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/syncdir-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    // A synchronisation of the folder keeps its manifest beside it.
    ::unlink(syncdir::SyncDir::keptManifestPath(path_).c_str());
    // Poco reports a failed removal by throwing, and an exception that left the destructor would
    // end the program.
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

void writeFile(const std::string& path, const std::string& content)
{
    Poco::File(Poco::Path(path).parent()).createDirectories();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string md5Hex(const std::string& data)
{
    Poco::MD5Engine engine;
    engine.update(data.data(), data.size());
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string gzip(const std::string& data)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take all the
    // input; any result but Z_STREAM_END is therefore an error.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    return out;
}

std::string sampleBytes(size_t size, unsigned seed, bool compressible)
{
    std::string out;
    out.reserve(size);
    // The product wraps modulo 2^32. Seed 0 starts at 12345, since a state of zero would stay zero
    // through the shifts below.
    uint32_t x = seed * 2654435761u + 12345u;
    while (out.size() < size) {
        if (compressible) {
            out += "line " + std::to_string(out.size() % 977) + " of seed " + std::to_string(seed) + "\n";
        } else {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.push_back(static_cast<char>(x & 0xFF));
        }
    }
    // Text grows by whole lines and can overshoot, so the last line is cut to give exactly the
    // requested size.
    out.resize(size);
    return out;
}

namespace {

// Recurses with rel as the path below base, empty at the top. A folder that cannot be opened adds
// nothing.
void listInto(const std::string& base, const std::string& rel, std::vector<std::string>& out)
{
    DIR* dir = ::opendir((base + "/" + rel).c_str());
    if (!dir)
        return;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string child = rel.empty() ? name : rel + "/" + name;
        // With lstat, links are neither listed nor followed, so a link to a parent folder cannot
        // cause endless recursion.
        struct stat st;
        if (::lstat((base + "/" + child).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listInto(base, child, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(child);
    }
    ::closedir(dir);
}

} // namespace

std::vector<std::string> listTree(const std::string& folder)
{
    std::vector<std::string> out;
    listInto(folder, "", out);
    // readdir returns names in no fixed order; sorting lets tests compare lists directly.
    std::sort(out.begin(), out.end());
    return out;
}

Published::Published(dataserver::DataServer::Options options)
{
    // Replaces whatever root the caller put into the options.
    options.root = root_.path();
    server_.reset(new dataserver::DataServer(options));
    server_->start();
}

// Members are destroyed in reverse order, so the server goes before the folder it serves is
// removed.
Published::~Published() = default;

void Published::writeRaw(const std::string& rel, const std::string& content)
{
    writeFile(root_ / rel, content);
}

void Published::publish(const std::vector<Entry>& entries, const std::string& manifestPath,
                        const std::string& streamName)
{
    // Keeps the trailing slash: "sync/list.json" gives "sync/", while "list.json" leaves it empty
    // and content lands directly below the root.
    std::string folder;
    std::string::size_type slash = manifestPath.rfind('/');
    if (slash != std::string::npos)
        folder = manifestPath.substr(0, slash + 1);
    zo::JsonValue manifest;
    manifest["version"] = 5;
    manifest["compression"] = "gzip";
    manifest["last_update"] = "2024-01-02T03:04:05Z";
    if (!streamName.empty())
        manifest["stream"] = streamName;
    zo::JsonValue& required = manifest["files"]["required"];
    required.resize(0);
    // Joins the files in entry order without separators, compressed entries as their gzip bytes
    // and the others as they are.
    std::string stream;
    for (const Entry& e : entries) {
        zo::JsonValue item;
        item["path"] = e.path;
        // A preset MD5 or listed size goes into the manifest unchecked, so a test can publish one
        // that contradicts the content.
        if (e.withMd5)
            item["md5"] = e.md5.empty() ? md5Hex(e.content) : e.md5;
        item["size"] =
            static_cast<long long>(e.listedSize >= 0 ? static_cast<size_t>(e.listedSize) : e.content.size());
        writeFile(root_ / (folder + "content/" + e.path), e.content);
        if (e.compressed) {
            std::string z = gzip(e.content);
            writeFile(root_ / (folder + "content/" + e.path + ".gz"), z);
            item["zsize"] = static_cast<long long>(z.size());
            stream += z;
        } else {
            stream += e.content;
        }
        if (!e.tag.empty())
            item["properties"] = e.tag;
        required.push_back(item);
    }
    writeFile(root_ / manifestPath, manifest.toString(true));
    if (!streamName.empty())
        writeFile(root_ / (folder + streamName), stream);
}

std::string Published::url(const std::string& rel) const
{
    return server_->baseUrl() + "/" + rel;
}

std::string fileUri(const std::string& folder)
{
    return "file://" + folder + "/";
}

std::unique_ptr<syncdir::SyncDirHttp> makeSync(const std::string& source, const std::string& folder)
{
    syncdir::SyncDir* dir = syncdir::SyncDir::create(source, fileUri(folder));
    // EXPECT_NE records the failure but carries on, so a refused create comes back as an empty
    // pointer.
    EXPECT_NE(nullptr, dir) << source << " -> " << folder;
    return std::unique_ptr<syncdir::SyncDirHttp>(dynamic_cast<syncdir::SyncDirHttp*>(dir));
}

syncdir::SyncOutcome syncAll(syncdir::SyncDirHttp& dir)
{
    // Code 0 means success; any other code ends the sequence before the next step runs.
    syncdir::SyncResult connected = dir.connect();
    if (connected.code != 0)
        return connected;
    syncdir::SyncResult checked = dir.check();
    if (checked.code != 0)
        return checked;
    return dir.sync();
}

} // namespace synctest
