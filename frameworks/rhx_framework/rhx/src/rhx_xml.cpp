/*
 * Measures how deeply the elements of an XML text nest by scanning its angle brackets once,
 * without building a tree, so the depth is known before a recursive parser sees the text.
 */
#include "rhx_xml.h"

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
        const std::size_t close = text.find('>', open + 1);
        const std::size_t tagEnd = close == std::string::npos ? n : close;
        const char kind = open + 1 < n ? text[open + 1] : '\0';
        if (kind == '/') {
            // A stray end tag leaves the depth at 0; a negative count would hide the depth of what
            // follows.
            if (depth > 0)
                --depth;
        } else if (kind != '!' && kind != '?' && !(tagEnd > open + 1 && text[tagEnd - 1] == '/')) {
            // "<a><b/><c></c></a>" gives 2: a counts 1, b closes itself and c counts 2.
            if (++depth > deepest)
                deepest = depth;
        }
        i = tagEnd == n ? n : tagEnd + 1;
    }
    return deepest;
}

} // namespace RHX
