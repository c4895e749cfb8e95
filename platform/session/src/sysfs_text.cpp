/*
 * Reads, parses and writes small attribute files and lists folders for the other sources here.
 * Reading goes in layers: readFile fetches limited bytes, readText trims them, and readInt passes
 * them to parseInt. The text and number readers assign their output only on success, so callers
 * can preset a default.
 */
#include "sysfs_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace sysfs {

namespace {

bool isSpace(char c)
{
    // The cast matters because std::isspace is undefined for negative char values other than EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

bool readFile(const std::string& path, std::string& content, std::size_t limit)
{
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    char buffer[4096];
    // One read may return less than asked, so the loop runs until end of file or the limit. A
    // longer file is cut at the limit and still counts as success.
    while (content.size() < limit) {
        std::size_t want = std::min(sizeof(buffer), limit - content.size());
        ssize_t got = ::read(fd, buffer, want);
        // Bytes read before the failure stay in content.
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

bool readText(const std::string& path, std::string& text)
{
    std::string content;
    if (!readFile(path, content))
        return false;
    text = trimmed(content);
    return true;
}

bool parseInt(const std::string& text, std::int64_t& value)
{
    std::string t = trimmed(text);
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // std::from_chars accepts a minus sign but no plus sign, so "+5" needs its sign skipped.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    std::int64_t parsed = 0;
    auto result = std::from_chars(begin, end, parsed);
    // The number must fill the whole text: "12abc" and "12 34" fail, as does a value beyond 64
    // bits.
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

bool writeInt(const std::string& path, std::int64_t value)
{
    // Ample room: the longest 64-bit value takes 20 characters including its sign.
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    if (result.ec != std::errc())
        return false;
    // No O_CREAT: only an attribute that exists is written.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t length = static_cast<std::size_t>(result.ptr - text);
    // The value goes out in a single write; a partial one counts as failure.
    ssize_t written = ::write(fd, text, length);
    bool ok = written == static_cast<ssize_t>(length);
    // An error reported only on closing also fails the write.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

bool listFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec)
        return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting gives repeatable results, and the backlight choice
    // among equal types relies on it.
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace sysfs
} // namespace platform
