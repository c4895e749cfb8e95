/*
 * Converts script values to plain types and cuts script text into tokens. tokenizeScript
 * alternates between the text before a quoted piece, which addUnquoted splits at blanks, and the
 * quoted piece itself; both feed one TokenSink, whose answer stops the cutting. The conversions
 * test the held type and fall back to a neutral value instead of failing.
 */
#include "variant.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

// The reference points into tokens and lasts only until that vector is changed. The cursor stays
// put when this throws.
const std::string& ScriptFunction::next()
{
    if (exhausted())
        throw ScriptError("end of source");
    return tokens[cursor++];
}

int truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2147483648 is exact as a float while the largest int is not. The range and NaN tests must
    // come before the cast, which is undefined for values an int cannot hold.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Only int and float are taken, so a held bool gives 0 even when true.
int variantToInt(const Variant& value)
{
    if (const int* i = value.get<int>())
        return *i;
    if (const float* f = value.get<float>())
        return truncateToInt(*f);
    return 0;
}

float variantToFloat(const Variant& value)
{
    if (const float* f = value.get<float>())
        return *f;
    if (const int* i = value.get<int>())
        return static_cast<float>(*i);
    return 0.0f;
}

// A held float gives false, whatever its value.
bool variantToBool(const Variant& value)
{
    if (const bool* b = value.get<bool>())
        return *b;
    if (const int* i = value.get<int>())
        return *i != 0;
    return false;
}

std::string variantToString(const Variant& value)
{
    const std::string* s = value.get<std::string>();
    return s ? *s : std::string();
}

bool isStringVectorVariant(const Variant& value)
{
    return value.holds<std::vector<std::string>>();
}

// Returns at least one piece: "a,,b" cut at commas gives "a", "" and "b", and an empty text gives
// one empty piece.
std::vector<std::string> splitString(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

namespace {

// Collects tokens up to the limits; add() answers whether more may follow.
class TokenSink {
public:
    TokenSink(std::size_t maxTokens, std::size_t maxCharacters)
        : maxTokens_(maxTokens), maxCharacters_(maxCharacters)
    {
    }

    // The token is stored before the limits are tested, so with maxTokens 2 the third token is
    // kept and answers false.
    bool add(std::string token)
    {
        characters_ += token.size();
        tokens_.push_back(std::move(token));
        return tokens_.size() <= maxTokens_ && characters_ <= maxCharacters_;
    }
    std::vector<std::string> take() { return std::move(tokens_); }

private:
    std::size_t maxTokens_;
    std::size_t maxCharacters_;
    std::size_t characters_ = 0;
    std::vector<std::string> tokens_;
};

// The blank-separated tokens of source[begin, end); false once the sink is
// full.
bool addUnquoted(const std::string& source, std::size_t begin, std::size_t end, TokenSink& sink)
{
    std::string token;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = source[i];
        // A carriage return does not end a token: "a", a carriage return and "b" make "ab".
        if (c == '\r')
            continue;
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!token.empty() && !sink.add(std::move(token)))
                return false;
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            token.clear();
            continue;
        }
        token.push_back(c);
    }
    return token.empty() || sink.add(std::move(token));
}

} // namespace

std::vector<std::string> tokenizeScript(const std::string& source, std::size_t maxTokens,
                                        std::size_t maxCharacters)
{
    TokenSink sink(maxTokens, maxCharacters);
    std::size_t pos = 0;
    while (pos < source.size()) {
        const std::size_t open = source.find('"', pos);
        // Without an opening quote close is npos as well, so one test covers both a missing and an
        // unpaired quote.
        const std::size_t close = open == std::string::npos ? open : source.find('"', open + 1);
        if (close == std::string::npos) {
            addUnquoted(source, pos, source.size(), sink);
            break;
        }
        // The text before the quote goes in first to keep source order. Quotes also separate
        // without blanks: a"b c"d gives a, "b c" with its quotes, and d.
        if (!addUnquoted(source, pos, open, sink) || !sink.add(source.substr(open, close - open + 1)))
            break;
        pos = close + 1;
    }
    return sink.take();
}

Variant readNumberToken(const std::string& token)
{
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    // Only the point decides the type, so "1e3" is read as the int 1, while "2.5x" gives the float
    // 2.5.
    if (token.find('.') == std::string::npos) {
        int value = 0;
        in >> value;
        return makeVariant<int>(value);
    }
    float value = 0.0f;
    in >> value;
    return makeVariant<float>(value);
}
