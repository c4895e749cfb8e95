// Fuzz target of the synchronisation manifest parser (syncdir::parseManifest).
// Whatever the text: a refusal carries a message; every entry of the record,
// accepted or read before a refusal, lies strictly inside the target folder
// (no empty, "." or ".." component below it) and so does its side file; an
// accepted manifest lists every entry, with totals that are not negative,
// and no entry's file is another entry's side file.

#include "fuzz_check.h"

#include <syncdir/manifest.h>

#include <Poco/Path.h>
#include <Poco/URI.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

using qclfuzz::check;

namespace {

// Whether `path` names something strictly below `folder` (which ends in
// "/"), through real components only.
bool strictlyInside(const std::string& path, const std::string& folder)
{
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    std::string::size_type start = folder.size();
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string component = path.substr(start, slash - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Poco::URI source("http://127.0.0.1:8080/sync/list.json");
    static const Poco::Path target("/data/synchronized/", Poco::Path::PATH_UNIX);
    static const std::string folder = target.toString();

    const std::string text(reinterpret_cast<const char*>(data), size);
    syncdir::Manifest manifest;
    const syncdir::SyncOutcome outcome = syncdir::parseManifest(text, source, target, manifest);
    check(outcome.code == 0 || outcome.code == -1, "code neither 0 nor -1:", outcome.message);
    check(outcome.code == 0 || !outcome.message.empty(), "refusal without a message");

    std::set<std::string> files;
    for (const syncdir::SyncItem& item : manifest.items) {
        const std::string path = item.target.toString();
        check(strictlyInside(path, folder), "entry outside the target folder:", path);
        const std::string side = syncdir::sidePathOf(item);
        check(strictlyInside(side, folder), "side file outside the target folder:", side);
        check(side.compare(0, path.size() + 1, path + ".") == 0 &&
                  side.find('/', path.size()) == std::string::npos,
              "side file not next to its file:", side);
        check(item.size >= 0, "negative size:", path);
        check(item.compressed == (item.zsize >= 1), "compressed flag differs from zsize:", path);
        files.insert(path);
    }
    if (outcome.code == 0) {
        check(manifest.items.size() == static_cast<size_t>(manifest.fileCount), "entries lost");
        check(manifest.bytes >= 0 && manifest.transferBytes >= 0, "negative totals");
        for (const syncdir::SyncItem& item : manifest.items)
            check(files.count(syncdir::sidePathOf(item)) == 0,
                  "an entry's side file is another entry:", syncdir::sidePathOf(item));
    }
    return 0;
}
