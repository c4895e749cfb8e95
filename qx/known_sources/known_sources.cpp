/*
 * Recognises source texts by their SHA-256 digest, looked up first in a table built into the
 * program and then in a set filled at run time. readKnownSource reads a file and passes its text
 * through requireKnownSource, which throws when neither holds the digest. Texts added by
 * registerKnownSource live in one shared set guarded by its mutex.
 */
#include <qx/known_sources.h>
#include <qx/known_sources_testing.h>

#include <qx/files.h>

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>

namespace qx {

namespace {

struct Registered {
    std::mutex mutex;
    std::set<std::string> digests;
};

Registered& registered()
{
    static Registered instance;
    return instance;
}

bool recorded(const std::string& digest)
{
    // The search needs the table in ascending strcmp order and in lower-case hex, the form
    // digestToHex gives; an entry out of order can be missed.
    const char* const* end = kKnownSourceDigests + kKnownSourceCount;
    return std::binary_search(kKnownSourceDigests, end, digest.c_str(),
                              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

} // namespace

std::string sha256Hex(const std::string& text)
{
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(text.data(), text.size());
    return Poco::DigestEngine::digestToHex(engine.digest());
}

bool isKnownSource(const std::string& text)
{
    const std::string digest = sha256Hex(text);
    if (recorded(digest))
        return true;
    // Nothing here writes to the table, so it is searched without a lock; this set can grow in
    // another thread.
    Registered& tests = registered();
    std::lock_guard<std::mutex> lock(tests.mutex);
    return tests.digests.count(digest) != 0;
}

std::string unknownSourceText(const std::string& path)
{
    return path + ": not a source this build knows";
}

void requireKnownSource(const std::string& path, const std::string& text)
{
    if (!isKnownSource(text))
        throw std::runtime_error(unknownSourceText(path));
}

std::string readKnownSource(const std::string& base, const std::string& name, std::uint64_t bound)
{
    const std::string text = readInputFile(base, name, bound);
    // The string checked is the one returned, so the file is not read a second time.
    requireKnownSource(base + "/" + name, text);
    return text;
}

namespace testing {

void registerKnownSource(const std::string& text)
{
    Registered& tests = registered();
    std::lock_guard<std::mutex> lock(tests.mutex);
    tests.digests.insert(sha256Hex(text));
}

} // namespace testing

} // namespace qx
