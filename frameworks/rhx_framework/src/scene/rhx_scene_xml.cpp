/*
 * Turns the settings text into key and value pairs and reads vectors out of such values.
 * ParseSceneSettings checks encoding and nesting first, then lets TinyXML build the document and
 * walks it with SceneXML, which appends to the caller's list. ParseThreeFloats measures each
 * number with RealLength and converts just that slice.
 */
#include "scene/rhx_scene_xml.h"

#include <rhx/rhx_io.h>
#include "base/rhx_xml.h"

#include <zo/strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace RHX {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The word must be given in lower case, as only the text is lowered. A text that ends early stops
// the loop at its terminating null, which matches no letter.
bool StartsWithNoCase(const char* p, const char* word)
{
    for (; *word; ++p, ++word) {
        // The cast is needed because std::tolower is undefined for negative values other than EOF,
        // which a plain char may hold.
        if (std::tolower(static_cast<unsigned char>(*p)) != *word)
            return false;
    }
    return true;
}

// The length of the decimal real at p (sign, digits with an optional
// point, optional exponent; "inf", "infinity", "nan"), 0 when none.
std::size_t RealLength(const char* p)
{
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    // The longer word is tried first; otherwise "infinity" would measure 3 and leave "inity" to
    // spoil the next number.
    if (StartsWithNoCase(q, "infinity"))
        return std::size_t(q + 8 - p);
    if (StartsWithNoCase(q, "inf") || StartsWithNoCase(q, "nan"))
        return std::size_t(q + 3 - p);
    const char* digits = q;
    while (IsDigit(*q))
        ++q;
    bool any = q > digits;
    if (*q == '.') {
        ++q;
        const char* fraction = q;
        while (IsDigit(*q))
            ++q;
        // Digits on one side of the point are enough: "5." and ".5" are numbers, a lone "." is
        // not.
        any = any || q > fraction;
    }
    if (!any)
        return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // The exponent counts only when a digit follows: "1.5e3" has length 5, but "2e+" has
        // length 1 and ends before the "e".
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            q = e;
        }
    }
    return std::size_t(q - p);
}

} // namespace

bool ParseThreeFloats(const char* text, float v[3])
{
    float read[3];
    const char* p = text;
    for (float& value : read) {
        // Blanks are optional between numbers, so "1-2+3" reads as 1, -2 and 3. A comma is not
        // skipped, and "1,2,3" fails at the second number.
        while (IsSpace(*p))
            ++p;
        const std::size_t length = RealLength(p);
        if (length == 0)
            return false;
        value = static_cast<float>(zo::atof(std::string(p, length).c_str()));
        p += length;
    }
    std::memcpy(v, read, sizeof read);
    return true;
}

bool SceneXML::VisitEnter(const TiXmlElement& element, const TiXmlAttribute*)
{
    if (m_state != -1) {
        // GetText returns null when the first child is not text, so a pure container adds no pair
        // itself, yet its children are still entered.
        if (const char* text = element.GetText())
            m_settings->emplace_back(element.ValueStr(), text);
        return true;
    }
    if (element.ValueStr() == "ZMT_SCENE_SETTINGS") {
        m_state = 1;
        return true;
    }
    // Returning false makes TinyXML skip this element's children but carry on with its siblings.
    return false;
}

bool ParseSceneSettings(const std::string& text, SceneSettings& settings, std::string& error)
{
    settings.clear();
    if (!IsValidUtf8(text)) {
        error = "not UTF-8 text";
        return false;
    }
    if (XmlNestingDepth(text) > kMaxSettingsDepth) {
        error = "nested deeper than " + std::to_string(kMaxSettingsDepth) + " elements";
        return false;
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    SceneXML visitor(&settings);
    document.Accept(&visitor);
    return true;
}

} // namespace RHX
