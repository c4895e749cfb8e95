/*
 * Builds its results in new strings and leaves the caller's text unchanged. Both trimming
 * functions and the normalizing one share a single search for the first and last character outside
 * a set.
 */
#include <platform/text.h>

namespace platform {

const char* const kBlanks = " \t\r\n";

std::string trimWhitespace(const std::string& text, const std::string& set)
{
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string normalizeWhitespace(const std::string& text, const std::string& fill, const std::string& set)
{
    std::string result = trimWhitespace(text, set);
    std::size_t position = 0;
    while ((position = result.find_first_of(set, position)) != std::string::npos) {
        std::size_t end = result.find_first_not_of(set, position);
        if (end == std::string::npos)
            end = result.size();
        result.replace(position, end - position, fill);
        // Continuing behind the fill matters because the fill may itself be in the set, as the
        // default blank is; searching from the same place would find it forever. In "a \t b" the
        // run 1..3 becomes one blank and the search resumes at 2.
        position += fill.size();
    }
    return result;
}

std::string trim(const std::string& text)
{
    return trimWhitespace(text, " \t\r\n\f\v");
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare clamps the count to the text's length, so a text shorter than the prefix is simply
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string toLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string hex(std::uint64_t value, int minDigits, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The body runs at least once, so zero still yields a digit. Digits come lowest first and are
    // put in front: 0x1F with minDigits 4 gives "1f", then "001f".
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(text.size()) < minDigits)
        text.insert(text.begin(), '0');
    return text;
}

} // namespace platform
