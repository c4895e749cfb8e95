/*
 * Reads whole files into memory and turns their text into trimmed strings, numbers and sorted name
 * lists. Both public readers run one shared loop that fills a local buffer, and the caller's
 * output is swapped in only after success, so a failed read leaves it untouched. The trimmed,
 * first-line and numeric readers are stacked on top and keep the same promise. Failures come back
 * as false or as an empty result, without a reason.
 */
#include "file_util.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysinf {
namespace fileutil {

namespace {

// Needs only clear, size and a range insert, so it serves both strings and byte vectors. After a
// read error the buffer may hold partial data, which is why the callers pass a scratch buffer.
template <typename Buffer> bool readInto(const std::string& path, Buffer& out, size_t maxBytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A directory can be opened read-only, so the type is checked on the open descriptor before
    // reading.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.clear();
    char chunk[4096];
    bool ok = true;
    // Reads to end of file instead of relying on st_size, which is 0 for many /proc files. The
    // limit cuts silently: with maxBytes 5000 a long file is asked for 4096 and then 904 bytes,
    // and the result is still true.
    while (out.size() < maxBytes) {
        size_t want = std::min(sizeof(chunk), maxBytes - out.size());
        ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool readFile(const std::string& path, std::string& out, size_t maxBytes)
{
    std::string buffer;
    if (!readInto(path, buffer, maxBytes)) {
        return false;
    }
    out.swap(buffer);
    return true;
}

bool readBinary(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes)
{
    std::vector<uint8_t> buffer;
    if (!readInto(path, buffer, maxBytes)) {
        return false;
    }
    out.swap(buffer);
    return true;
}

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool readTrimmed(const std::string& path, std::string& out)
{
    std::string text;
    if (!readFile(path, text, 64 * 1024)) {
        return false;
    }
    out = trim(text);
    return true;
}

bool readFirstLine(const std::string& path, std::string& out)
{
    std::string text;
    if (!readFile(path, text, 64 * 1024)) {
        return false;
    }
    // Without a newline find gives npos and substr takes the whole text. An empty file yields an
    // empty line and true.
    size_t end = text.find('\n');
    out = trim(text.substr(0, end));
    return true;
}

bool parseUnsigned(const std::string& text, uint64_t& out)
{
    std::string t = trim(text);
    int base = 10;
    size_t start = 0;
    // from_chars does not accept the prefix, so it is skipped here: "0x1F" gives 31. A bare "0x"
    // stays decimal and fails below at the 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= t.size()) {
        return false;
    }
    uint64_t value = 0;
    const char* first = t.data() + start;
    const char* last = t.data() + t.size();
    auto result = std::from_chars(first, last, value, base);
    // The whole text must be consumed: "12 kB", "-1" and values beyond 64 bits all fail.
    if (result.ec != std::errc() || result.ptr != last) {
        return false;
    }
    out = value;
    return true;
}

bool readUnsigned(const std::string& path, uint64_t& out)
{
    std::string text;
    if (!readTrimmed(path, text)) {
        return false;
    }
    return parseUnsigned(text, out);
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return names;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order. The sort is by bytes, so "card10" comes before "card2".
    std::sort(names.begin(), names.end());
    return names;
}

std::string linkTargetName(const std::string& path)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return std::string();
    }
    std::string target(buffer, static_cast<size_t>(n));
    while (!target.empty() && target.back() == '/') {
        target.pop_back();
    }
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string canonicalPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which must be released with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::string();
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string toLower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string hex(uint64_t value, int minDigits, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // Runs at least once, so 0 gives "0". Padding only widens: 0x1A with four digits gives "001a",
    // while 0x12345 keeps its five.
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(text.size()) < minDigits) {
        text.insert(text.begin(), '0');
    }
    return text;
}

} // namespace fileutil
} // namespace sysinf
