#pragma once
// What bounds a reader of the engine's scene text files: lines as the engine
// cuts them (after their line feed or after kSceneLineBytes bytes, the rest
// reading as the next line), a file's line count checked against its bound
// (blank lines counted; also for texts cut at their line feeds alone), and a
// tally of damaged lines that names the first
// few with their count.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace RHX {

const std::size_t kSceneLineBytes = 4095;

// Where the line that starts at start ends (after its line feed, or
// kSceneLineBytes further, or at the end of the text).
inline std::size_t SceneLineEnd(const std::string& text, std::size_t start)
{
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    return end - start > kSceneLineBytes ? start + kSceneLineBytes : end;
}

// Whether text has at most maxLines lines, blank ones included; counts no
// further than the bound.
inline bool SceneLinesWithin(const std::string& text, std::size_t maxLines)
{
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); start = SceneLineEnd(text, start)) {
        if (++lines > maxLines)
            return false;
    }
    return true;
}

// Whether a text of size bytes, cut into lines at its line feeds alone,
// has at most maxLines lines: a line ends after its line feed or at the end
// of the text, so a final line feed ends the last line and starts none;
// counts no further than the bound.
inline bool FeedLinesWithin(const char* text, std::size_t size, std::size_t maxLines)
{
    std::size_t lines = 0;
    for (const char *at = text, *end = text + size; at < end; ++lines) {
        if (lines == maxLines)
            return false;
        const void* feed = std::memchr(at, '\n', std::size_t(end - at));
        at = feed ? static_cast<const char*>(feed) + 1 : end;
    }
    return true;
}

// The lines of one kind that a reader met: how many, and the numbers (from
// 1) of the first kNamedLines, which its log and error texts name.
class LineTally {
public:
    static constexpr std::size_t kNamedLines = 5;

    void Add(std::size_t line)
    {
        if (m_first.size() < kNamedLines)
            m_first.push_back(line);
        ++m_count;
    }
    std::size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    const std::vector<std::size_t>& First() const { return m_first; }
    // "2, 3, 4"; past kNamedLines "2, 3, 4, 5, 6 and 995 more (1000 lines)".
    std::string Text() const
    {
        std::string text;
        for (const std::size_t line : m_first)
            text += (text.empty() ? "" : ", ") + std::to_string(line);
        if (m_count > m_first.size())
            text += " and " + std::to_string(m_count - m_first.size()) + " more (" + std::to_string(m_count) +
                    " lines)";
        return text;
    }

private:
    std::vector<std::size_t> m_first;
    std::size_t m_count = 0;
};

} // namespace RHX
