#include "haar_cascade.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Whether the text is well-formed UTF-8 (no stray continuation byte, no
// sequence cut short, no overlong form, surrogate or code point above
// U+10FFFF). The XML parser steps over a multi-byte character by the length
// its lead byte announces, so a lead byte near the end of an ill-formed text
// would carry it past the terminating zero; such a text never reaches it.
bool wellFormedUtf8(const std::string& text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// Where an element stands in the walk's view of the document.
enum class Role { kOther, kDocument, kRoot, kCascade, kStages, kStage, kTrees };

// The parser's first character of a name: a letter, "_" or any byte from 127
// up (taken as part of a multi-byte character).
bool nameStart(unsigned char c)
{
    return c >= 127 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool nameCharacter(unsigned char c)
{
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// One pass over the markup, in the parser's terms, before the document is
// built: why it would pass one of the reader's limits, or empty. Each "<"
// opens a comment, a CDATA section, an end tag, an element or another piece
// of markup (declaration, processing instruction, anything else) that ends
// at the next ">"; an element's quoted attribute values may hold ">" and
// are skipped whole. Counts may run over the parser's on a document that it
// refuses anyway, never under.
std::string scanMarkup(const std::string& text)
{
    const std::size_t n = text.size();
    Role roles[HaarCascade::kMaxDepth + 1];
    std::int32_t children[HaarCascade::kMaxDepth + 1];
    roles[0] = Role::kDocument;
    children[0] = 0;
    int depth = 0;
    std::int32_t markup = 0, stages = 0, trees = 0;
    bool stageHasTrees = false;
    const auto tooMuchMarkup = [&] { return ++markup > HaarCascade::kMaxMarkup; };
    const std::string markupError = "it holds more than " + std::to_string(HaarCascade::kMaxMarkup) +
                                    " elements, attributes and other markup";
    std::size_t i = 0;
    while (i < n) {
        const std::size_t open = text.find('<', i);
        if (open == std::string::npos)
            break;
        const auto skipPast = [&](const char* end, std::size_t from) {
            const std::size_t at = text.find(end, from);
            i = at == std::string::npos ? n : at + std::strlen(end);
        };
        const unsigned char kind = open + 1 < n ? static_cast<unsigned char>(text[open + 1]) : 0;
        if (kind == '/') {
            if (depth > 0)
                --depth;
            skipPast(">", open + 2);
            continue;
        }
        if (tooMuchMarkup())
            return markupError;
        if (text.compare(open, 4, "<!--") == 0) {
            skipPast("-->", open + 4);
            continue;
        }
        if (text.compare(open, 9, "<![CDATA[") == 0) {
            skipPast("]]>", open + 9);
            continue;
        }
        if (!nameStart(kind)) {
            skipPast(">", open + 1);
            continue;
        }

        // An element: its name, its attributes up to ">" or "/>".
        std::size_t p = open + 1;
        while (p < n && nameCharacter(static_cast<unsigned char>(text[p])))
            ++p;
        const bool namedTrees = text.compare(open + 1, p - open - 1, "trees") == 0;
        int attributes = 0;
        while (p < n && text[p] != '>') {
            const char c = text[p];
            if (c == '"' || c == '\'') {
                const std::size_t close = text.find(c, p + 1);
                p = close == std::string::npos ? n : close + 1;
                continue;
            }
            if (c == '=') {
                if (++attributes > HaarCascade::kMaxAttributes)
                    return "an element has more than " + std::to_string(HaarCascade::kMaxAttributes) +
                           " attributes";
                if (tooMuchMarkup())
                    return markupError;
            }
            ++p;
        }
        const bool empty = p < n && text[p - 1] == '/';
        i = p < n ? p + 1 : n;

        Role role = Role::kOther;
        const std::int32_t index = children[depth]++;
        switch (roles[depth]) {
        case Role::kDocument:
            role = index == 0 ? Role::kRoot : Role::kOther;
            break;
        case Role::kRoot:
            role = index == 0 ? Role::kCascade : Role::kOther;
            break;
        case Role::kCascade:
            role = index == 1 ? Role::kStages : Role::kOther;
            break;
        case Role::kStages:
            role = Role::kStage;
            stageHasTrees = false;
            if (++stages > HaarCascade::kMaxStages)
                return "it holds more than " + std::to_string(HaarCascade::kMaxStages) + " stages";
            break;
        case Role::kStage:
            if (namedTrees && !stageHasTrees) {
                role = Role::kTrees;
                stageHasTrees = true;
            }
            break;
        case Role::kTrees:
            if (++trees > HaarCascade::kMaxNodes)
                return "it holds more than " + std::to_string(HaarCascade::kMaxNodes) + " trees";
            break;
        case Role::kOther:
            break;
        }
        if (!empty) {
            if (depth == HaarCascade::kMaxDepth)
                return "it nests deeper than " + std::to_string(HaarCascade::kMaxDepth) + " levels";
            ++depth;
            roles[depth] = role;
            children[depth] = 0;
        }
    }
    return std::string();
}

// The text cut at every single space, an empty token between two spaces
// counting; false, with parts empty, when it holds more than
// HaarCascade::kMaxTextTokens tokens. The spaces are counted before any
// token is copied.
bool tokens(const char* text, std::vector<std::string>& parts)
{
    parts.clear();
    std::size_t spaces = 0;
    for (const char* c = std::strchr(text, ' '); c; c = std::strchr(c + 1, ' ')) {
        if (++spaces >= std::size_t(HaarCascade::kMaxTextTokens))
            return false;
    }
    for (const char* start = text;;) {
        const char* space = std::strchr(start, ' ');
        if (!space) {
            parts.emplace_back(start);
            return true;
        }
        parts.emplace_back(start, space);
        start = space + 1;
    }
}

std::string tooManyTokens(const std::string& what)
{
    return what + " holds more than " + std::to_string(HaarCascade::kMaxTextTokens) +
           " space-separated tokens";
}

// The text of the named child element, or null when the element or its text
// is missing.
const char* childText(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* child = parent->FirstChildElement(name);
    return child ? child->GetText() : nullptr;
}

bool readRect(const TiXmlElement* element, HaarRect& rect, std::string& error)
{
    const char* text = element->GetText();
    if (!text)
        return false;
    std::vector<std::string> parts;
    if (!tokens(text, parts)) {
        error = tooManyTokens("a rectangle text");
        return false;
    }
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    rect.x = textToInt(part(0));
    rect.y = textToInt(part(1));
    rect.width = textToInt(part(2));
    rect.height = textToInt(part(3));
    rect.weight = textToFloat(part(4));
    return true;
}

bool readFeature(const TiXmlElement* feature, HaarFeatureNode& node, std::string& error)
{
    const TiXmlElement* rects = feature->FirstChildElement("rects");
    if (!rects)
        return false;
    const TiXmlElement* first = rects->FirstChildElement();
    const TiXmlElement* second = first ? first->NextSiblingElement() : nullptr;
    if (!second || !readRect(first, node.rects[0], error) || !readRect(second, node.rects[1], error))
        return false;
    const TiXmlElement* third = second->NextSiblingElement();
    if (third) {
        if (!readRect(third, node.rects[2], error))
            return false;
        node.rectCount = 3;
    } else {
        node.rects[2] = HaarRect{0, 0, 0, 0, 0.0f};
        node.rectCount = 2;
    }
    const char* tilted = childText(feature, "tilted");
    if (!tilted)
        return false;
    (void)textToInt(tilted); // every feature is read upright
    return true;
}

bool readTree(const TiXmlElement* tree, HaarFeatureNode& node, std::string& error)
{
    const TiXmlElement* first = tree->FirstChildElement(); // further nodes are skipped
    if (!first)
        return false;
    const TiXmlElement* feature = first->FirstChildElement("feature");
    if (!feature || !readFeature(feature, node, error))
        return false;
    const char* threshold = childText(first, "threshold");
    const char* left = childText(first, "left_val");
    const char* right = childText(first, "right_val");
    if (!threshold || !left || !right)
        return false;
    node.threshold = textToFloat(threshold);
    node.leftValue = textToFloat(left);
    node.rightValue = textToFloat(right);
    return true;
}

} // namespace

float textToFloat(const std::string& text)
{
    std::istringstream stream(text);
    float value = 0.0f;
    stream >> value;
    return value;
}

std::int32_t textToInt(const std::string& text)
{
    const float value = textToFloat(text);
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

HaarCascade::HaarCascade(const std::string& xmlText) : document_(new TiXmlDocument())
{
    if (xmlText.size() > kMaxTextBytes)
        textError_ = "it is larger than " + std::to_string(kMaxTextBytes) + " bytes";
    else if (!wellFormedUtf8(xmlText))
        textError_ = "it is not well-formed UTF-8";
    else
        textError_ = scanMarkup(xmlText);
    if (textError_.empty())
        document_->Parse(xmlText.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

HaarCascade::~HaarCascade() = default;

bool HaarCascade::parse()
{
    clear();
    error_.clear();
    const bool walked = walk();
    document_.reset(); // the tables hold all that is used
    if (walked)
        return true;
    clear();
    if (error_.empty())
        error_ = "a stage, tree or feature lacks an element or its text";
    return false;
}

void HaarCascade::clear()
{
    windowWidth_ = windowHeight_ = 0;
    stageCount_ = nodeTotal_ = 0;
    nodes_.clear();
    stageNodeCounts_.clear();
    stageThresholds_.clear();
}

bool HaarCascade::walk()
{
    if (!textError_.empty()) {
        error_ = textError_;
        return false;
    }
    if (!document_) {
        error_ = "it was read before";
        return false;
    }
    if (document_->Error()) {
        error_ = std::string("it is not well-formed XML (") + document_->ErrorDesc() + ")";
        return false;
    }
    const TiXmlElement* root = document_->RootElement();
    const TiXmlElement* cascade = root ? root->FirstChildElement() : nullptr;
    const TiXmlElement* size = cascade ? cascade->FirstChildElement() : nullptr;
    const TiXmlElement* stages = size ? size->NextSiblingElement() : nullptr;
    if (!stages) {
        error_ = "it lacks the root, cascade, size or stages element";
        return false;
    }

    // The width is the first token, the height the last of the others.
    std::vector<std::string> sizeParts;
    if (!tokens(size->GetText() ? size->GetText() : "", sizeParts)) {
        error_ = tooManyTokens("the window-size text");
        return false;
    }
    windowWidth_ = textToInt(sizeParts[0]);
    if (sizeParts.size() > 1)
        windowHeight_ = textToInt(sizeParts.back());

    for (const TiXmlElement* stage = stages->FirstChildElement(); stage;
         stage = stage->NextSiblingElement()) {
        if (stageCount_ >= kMaxStages) {
            error_ = "it holds more than " + std::to_string(kMaxStages) + " stages";
            return false;
        }
        const TiXmlElement* trees = stage->FirstChildElement("trees");
        if (!trees)
            return false;
        for (const TiXmlElement* tree = trees->FirstChildElement(); tree; tree = tree->NextSiblingElement()) {
            if (nodes_.size() >= std::size_t(kMaxNodes)) {
                error_ = "it holds more than " + std::to_string(kMaxNodes) + " trees";
                return false;
            }
            HaarFeatureNode node{};
            if (!readTree(tree, node, error_))
                return false;
            nodes_.push_back(node);
        }
        const char* threshold = childText(stage, "stage_threshold");
        const char* parent = childText(stage, "parent");
        const char* next = childText(stage, "next");
        if (!threshold || !parent || !next)
            return false;
        // Stages chain in document order; the links are read and dropped.
        (void)textToInt(parent);
        (void)textToInt(next);
        stageThresholds_.push_back(textToFloat(threshold));
        stageNodeCounts_.push_back(std::int32_t(nodes_.size()) - nodeTotal_);
        nodeTotal_ = std::int32_t(nodes_.size());
        ++stageCount_;
    }
    return true;
}
