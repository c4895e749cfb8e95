/*
 * Fills %s and %d alike with ready-made argument texts, from left to right. Placeholders beyond
 * the last text stay as written, and surplus texts are dropped.
 */
#include <zo/format.h>

namespace zo {

std::string FormatStrHelper::run() const
{
    std::string out;
    out.reserve(format_.size() + 16 * args_.size());
    size_t next = 0;
    for (size_t i = 0; i < format_.size(); ++i) {
        const char c = format_[i];
        if (c == '%' && i + 1 < format_.size() && (format_[i + 1] == 's' || format_[i + 1] == 'd') &&
            next < args_.size()) {
            out += args_[next++];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zo
