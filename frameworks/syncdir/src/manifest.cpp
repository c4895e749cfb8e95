// The manifest parser: text, the manifest's URL and the target folder in,
// the record or an error out.

#include <syncdir/manifest.h>

#include "describe.h"

#include <zo/json.h>
#include <zo/require.h>

#include <Poco/Exception.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace syncdir {

namespace {

// Sizes beyond 2^53 cannot be exact JSON numbers.
const double kMaxSize = 9007199254740992.0;
// Without "base", the files lie in this folder next to the manifest.
const char* const kContentFolder = "content/";

// Requirement failures are reported under this fixed file and function name; only the line number
// passed with them comes from the code here.
const char* const kSourceFile = "frameworks/syncdir/src/syncdir_http";
const char* const kConnectFunction = "syncdir::SyncDirHttp::connect";

// The manifest's requirement checks: a failure rejects the manifest,
// whatever the build configuration.
void requirement(bool ok, const char* expression, int line)
{
    if (!ok)
        zo::require_exception_core(expression, kSourceFile, line, kConnectFunction);
}

// Everything up to and including the last "/", at least "/".
std::string folderOf(const std::string& path)
{
    // The result starts and ends with "/", so callers append a name to it directly: "/a/m.json"
    // and "a/m.json" both give "/a/", and "m.json" gives "/".
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return "/";
    std::string folder = path.substr(0, slash + 1);
    if (folder.front() != '/')
        folder.insert(folder.begin(), '/');
    return folder;
}

// A JSON number truncated toward zero; `fallback` for anything else and for
// values that no exact size can have.
int64_t truncatedNumber(const zo::JsonValue& value, int64_t fallback)
{
    if (!value.isNumber())
        return fallback;
    double d = std::trunc(value.number());
    // The negated comparison also catches NaN. The bound must be tested before the cast, which is
    // undefined for a double that int64_t cannot hold: 3.9 becomes 3, 1e17 becomes the fallback.
    if (!(d >= -kMaxSize && d <= kMaxSize))
        return fallback;
    return static_cast<int64_t>(d);
}

SyncOutcome failure(const std::string& message)
{
    SyncOutcome outcome;
    outcome.code = -1;
    outcome.message = message;
    return outcome;
}

// Adds `n` to `total`; false when the sum does not fit.
bool addSize(int64_t& total, int64_t n)
{
    // On overflow the builtin has already stored the wrapped sum in `total`, so the caller must
    // give up rather than go on with it.
    return !__builtin_add_overflow(total, n, &total);
}

// Turns the listed entries into items. An item is appended only after its checks have passed, but
// its sizes are summed earlier, so after a failure the totals can include an entry that `items`
// lacks.
SyncOutcome parseEntries(const zo::JsonValue& root, const Poco::URI& source, const Poco::Path& targetFolder,
                         Manifest& manifest)
{
    const zo::JsonValue& required = root["files"]["required"];
    // Checked before the loop does any work per entry; the limit also keeps the cast to int32_t
    // below lossless.
    if (required.size() > kMaxEntries)
        return failure("Schema error. The manifest lists " + std::to_string(required.size()) +
                       " files, more than " + std::to_string(kMaxEntries) + ".");
    manifest.fileCount = static_cast<int32_t>(required.size());

    Poco::URI base;
    if (root["base"].isString()) {
        base = Poco::URI(source, root["base"].string());
    } else {
        base = source;
        base.setPath(folderOf(source.getPath()) + kContentFolder);
    }
    // The manifest's scheme replaces one given in "base", so the entries of an https manifest get
    // https URLs.
    base.setScheme(source.getScheme());
    // Only the part up to the last "/" counts: a base path "/a/data/" is kept whole, while
    // "/a/data" is cut to "/a/".
    const std::string baseFolder = folderOf(base.getPath());

    // Each entry's path below the folder, and the side files they claim.
    std::map<std::string, size_t> files;
    std::map<std::string, std::string> sides; // side path -> its entry's path

    for (size_t i = 0; i < required.size(); ++i) {
        const zo::JsonValue& entry = required[i];
        const zo::JsonValue& path = entry["path"];
        if (!path.isString())
            return failure("Schema error. Missing \"path\" element.");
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
        // A "zsize" of 1e17 has just become -1, which would pass for "not compressed"; testing the
        // raw number tells it from an absent one.
        if (entry["zsize"].isNumber() && std::fabs(entry["zsize"].number()) > kMaxSize)
            return failure("Schema error. Invalid \"zsize\" of " + entryPath);
        // Must be set before the sums below, because transferSize() chooses between zsize and size
        // by this flag.
        item.compressed = item.zsize >= 1;
        // Sizes that are valid one by one can still overflow together: 1,024 entries of 2^53 bytes
        // make 2^63, one more than an int64_t holds.
        if (!addSize(manifest.transferBytes, item.transferSize()) || !addSize(manifest.bytes, item.size))
            return failure("Schema error. The sizes of the files add up to more than can be stored.");

        // The MD5 text becomes part of a file name.
        std::vector<std::string> components;
        if (!resolveEntryPath(entryPath, components))
            return failure("Schema error. The path leads out of the target folder: " + entryPath);
        // The explicit length 3 keeps the NUL in the set of refused characters; without it the
        // literal would end before the NUL.
        if (item.md5.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            return failure("Schema error. Invalid \"md5\" element of " + entryPath);
        Poco::Path target(targetFolder);
        std::string relative;
        // The last component is the file name, the others are folders. resolveEntryPath never
        // succeeds with an empty list, so back() is valid: "a/./b/../c.txt" arrives as "a" and
        // "c.txt".
        for (size_t c = 0; c + 1 < components.size(); ++c) {
            target.pushDirectory(components[c]);
            relative += components[c] + "/";
        }
        target.setFileName(components.back());
        relative += components.back();
        item.target = target;

        // A download goes through its side file: a side file that is also
        // another entry's file would take that file's place.
        const std::string side = relative + "." + item.md5;
        if (files.count(side))
            return failure("Schema error. An entry's side file is the file of another entry: " + side);
        // The MD5 text may hold dots, so different paths can meet in one side file: "a" with "b.c"
        // and "a.b" with "c" both give "a.b.c". The same path repeated with the same MD5 passes.
        auto claimed = sides.find(side);
        if (claimed != sides.end() && claimed->second != relative)
            return failure("Schema error. Two entries share the side file " + side);
        // The reverse order of the first check: here the side file was claimed by an earlier entry
        // and this entry's own file has its name.
        if (sides.count(relative))
            return failure("Schema error. An entry's side file is the file of another entry: " + relative);
        files.emplace(relative, i);
        sides.emplace(side, relative);

        if (entry["properties"].isString())
            item.properties = entry["properties"].string();
        manifest.items.push_back(item);
    }
    return SyncOutcome();
}

} // namespace

std::string sidePathOf(const SyncItem& item)
{
    // Must keep the form that parseEntries checks for collisions. With the MD5 in the name, a
    // partial download of other content is not picked up for resuming.
    return item.target.toString() + "." + item.md5;
}

bool resolveEntryPath(const std::string& entryPath, std::vector<std::string>& components)
{
    components.clear();
    if (entryPath.empty() || entryPath.front() == '/' || entryPath.find('\0') != std::string::npos)
        return false;
    std::string::size_type start = 0;
    // With "<=", a trailing "/" yields one last empty component, which is skipped: "a/" gives just
    // "a".
    while (start <= entryPath.size()) {
        std::string::size_type slash = entryPath.find('/', start);
        if (slash == std::string::npos)
            slash = entryPath.size();
        std::string component = entryPath.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // Fails as soon as the path climbs above its start, even if it would come back:
            // "a/../b" gives "b", "a/../../b" is refused.
            if (components.empty())
                return false;
            components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    // "a/.." names the folder itself.
    return !components.empty();
}

SyncOutcome parseManifest(const std::string& text, const Poco::URI& source, const Poco::Path& targetFolder,
                          Manifest& manifest)
{
    manifest = Manifest();
    try {
        zo::JsonValue root;
        zo::Result parsed;
        root.fromString(text, parsed);
        if (!parsed.ok())
            return failure("Failed to parse response (JSON error)");

        // A fraction is cut off, so 5.9 counts as 5; a missing version or one written as a string
        // becomes -1 and is refused.
        int64_t version = truncatedNumber(root["version"], -1);
        if (version < 3 || version > 5)
            return failure("Version mismatch.");
        const zo::JsonValue& compression = root["compression"];
        if (compression.isString())
            requirement(compression.string() == "gzip", "compression == \"gzip\"", __LINE__);
        if (root["last_update"].isString())
            manifest.lastUpdate = root["last_update"].string();

        const zo::JsonValue& stream = root["stream"];
        // The stream lies relative to the manifest's folder, whatever "base" says: "all.bin"
        // beside "/d/m.json" becomes "/d/all.bin". A non-empty location makes sync use the stream
        // instead of one request per file.
        if (stream.isString() && !stream.string().empty()) {
            Poco::URI location;
            location.setPath(folderOf(source.getPath()) + stream.string());
            manifest.streamLocation = location.getPathEtc();
        }
        return parseEntries(root, source, targetFolder, manifest);
    } catch (const std::exception& e) {
        // Also reached when "base" is not a valid URI, since Poco::URI then throws.
        return failure(detail::describe(e));
    }
}

} // namespace syncdir
