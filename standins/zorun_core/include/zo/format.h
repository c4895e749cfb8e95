#pragma once
// printf-like formatter: each "%s" or "%d" marker takes the next argument,
// rendered as an output string stream renders it (the classic locale, so
// numbers never take the user's decimal comma).

#include <zo/export.h>

#include <sstream>
#include <string>
#include <vector>

namespace zo {

class ZO_API FormatStrHelper {
public:
    explicit FormatStrHelper(const char* format) : format_(format ? format : "") {}
    explicit FormatStrHelper(std::string format) : format_(std::move(format)) {}

    template <typename T> FormatStrHelper& arg(const T& value)
    {
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << value;
        args_.push_back(os.str());
        return *this;
    }
    FormatStrHelper& arg(bool value)
    {
        args_.push_back(value ? "1" : "0");
        return *this;
    }
    template <typename T> FormatStrHelper& operator%(const T& value) { return arg(value); }
    template <typename T> FormatStrHelper& operator<<(const T& value) { return arg(value); }

    // The format with each marker replaced by the next argument; markers
    // without an argument stay as they are, surplus arguments are dropped.
    std::string run() const;
    operator std::string() const { return run(); }

private:
    std::string format_;
    std::vector<std::string> args_;
};

namespace format {

inline void appendArgs(FormatStrHelper&) {}
template <typename T, typename... Rest>
void appendArgs(FormatStrHelper& f, const T& first, const Rest&... rest)
{
    f.arg(first);
    appendArgs(f, rest...);
}

template <typename... Args> std::string str(const std::string& format, const Args&... args)
{
    FormatStrHelper f(format);
    appendArgs(f, args...);
    return f.run();
}

} // namespace format
} // namespace zo
