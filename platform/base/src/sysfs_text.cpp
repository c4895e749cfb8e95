/*
 * Wraps the POSIX file calls so that callers get a bool or an empty result instead of an errno.
 * The readers go through one bounded loop, and the text and number readers then trim or parse what
 * it returned. The parsers and the readers built on them assign their output only on success, so a
 * caller's default survives a failure; the raw readers and the folder listing clear theirs first.
 */
#include <platform/sysfs_text.h>

#include <platform/text.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace sysfs {

namespace {

// Shared by the string and the byte vector reader. The output is emptied at the start and again
// after a failed read, so a caller never sees partial content with a false result.
template <typename Buffer> bool readInto(const std::string& path, Buffer& out, std::size_t limit)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Opening a folder read-only succeeds, so it has to be recognised here, before the first read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char chunk[4096];
    bool ok = true;
    // One read may return less than asked, so the loop runs until end of file or the limit. A
    // longer file is cut at the limit and still counts as success: with a limit of 64, the first
    // request is for 64 bytes, not 4096.
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof(chunk), limit - out.size());
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        out.insert(out.end(), chunk, chunk + got);
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

} // namespace

bool readFile(const std::string& path, std::string& content, std::size_t limit)
{
    return readInto(path, content, limit);
}

bool readBytes(const std::string& path, std::vector<std::uint8_t>& content, std::size_t limit)
{
    return readInto(path, content, limit);
}

bool readText(const std::string& path, std::string& text)
{
    std::string content;
    if (!readFile(path, content, 64 * 1024))
        return false;
    text = trim(content);
    return true;
}

bool readFirstLine(const std::string& path, std::string& line)
{
    std::string content;
    if (!readFile(path, content, 64 * 1024))
        return false;
    // Without a line feed, find returns npos and substr takes the whole content.
    line = trim(content.substr(0, content.find('\n')));
    return true;
}

bool parseInt(const std::string& text, std::int64_t& value)
{
    const std::string t = trim(text);
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    std::int64_t parsed = 0;
    const auto result = std::from_chars(begin, end, parsed);
    // The error code catches overflow and text without digits; the end pointer catches trailing
    // characters, as in "12abc".
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

bool readInt(const std::string& path, std::int64_t& value)
{
    std::string content;
    return readFile(path, content, 64) && parseInt(content, value);
}

bool parseUnsigned(const std::string& text, std::uint64_t& value)
{
    const std::string t = trim(text);
    int base = 10;
    std::size_t start = 0;
    // from_chars does not take the prefix itself, so "0x1F" is parsed from index 2 in base 16,
    // giving 31. A bare "0x" is too short for this branch and fails as a decimal at the "x".
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= t.size())
        return false;
    std::uint64_t parsed = 0;
    const char* last = t.data() + t.size();
    const auto result = std::from_chars(t.data() + start, last, parsed, base);
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = parsed;
    return true;
}

bool readUnsigned(const std::string& path, std::uint64_t& value)
{
    std::string content;
    return readFile(path, content, 64) && parseUnsigned(content, value);
}

bool writeInt(const std::string& path, std::int64_t value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    if (result.ec != std::errc())
        return false;
    // No O_CREAT: only an attribute that exists is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t length = static_cast<std::size_t>(result.ptr - text);
    // The number goes out in a single write, and a short one is reported as failure rather than
    // continued.
    bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
    // An error can also surface only at close, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

bool isWritable(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

bool listFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting makes the result repeatable, and
    // listPowerSupplies takes its own order from it.
    std::sort(names.begin(), names.end());
    return true;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    // The result can be ignored because names is already cleared when the folder cannot be opened.
    listFolder(path, names);
    return names;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string linkTargetName(const std::string& path)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    std::string target(buffer, static_cast<std::size_t>(n));
    // Trailing slashes would make the last element empty. A target "../../bus/usb/" becomes
    // "../../bus/usb" and yields "usb".
    while (!target.empty() && target.back() == '/')
        target.pop_back();
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string canonicalPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which must be released with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result = resolved;
    std::free(resolved);
    return result;
}

} // namespace sysfs
} // namespace platform
