/*
 * Measures element nesting in one forward scan without recursion, so the depth of the text cannot
 * exhaust the stack here. Each pass jumps to the next "<", classifies what it opens, finds its end
 * and adjusts a running depth whose peak is returned.
 */
#include "base/rhx_xml.h"

namespace RHX {

int XmlNestingDepth(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t open = text.find('<', i);
        if (open == std::string::npos)
            break;
        // Comments and CDATA go first because they may hold "<" and ">" that are no tags. An
        // unterminated one swallows the rest of the text.
        if (text.compare(open, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", open + 4);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        if (text.compare(open, 9, "<![CDATA[") == 0) {
            const std::size_t end = text.find("]]>", open + 9);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        const char kind = open + 1 < n ? text[open + 1] : '\0';
        const unsigned char first = static_cast<unsigned char>(kind);
        const bool element =
            first >= 127 || first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        // An element's quoted attribute values may hold ">" and "/>": the
        // parser reads them whole.
        std::size_t close = open + 1;
        while (close < n && text[close] != '>') {
            const char c = text[close];
            if (element && (c == '"' || c == '\'')) {
                const std::size_t quote = text.find(c, close + 1);
                close = quote == std::string::npos ? n : quote + 1;
            } else {
                ++close;
            }
        }
        const std::size_t tagEnd = close;
        if (kind == '/') {
            // A stray closing tag at depth 0 is ignored, so it can't offset a later opening.
            if (depth > 0)
                --depth;
        } else if (kind != '!' && kind != '?' && !(tagEnd > open + 1 && text[tagEnd - 1] == '/')) {
            // "<a><b/></a>" peaks at 1, "<a><b></b></a>" at 2.
            if (++depth > deepest)
                deepest = depth;
        }
        i = tagEnd == n ? n : tagEnd + 1;
    }
    return deepest;
}

} // namespace RHX
