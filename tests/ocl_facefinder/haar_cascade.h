#pragma once
// The reader of Haar cascade classifiers in the XML cascade format with
// single-node trees. It turns the whole document text into three flat
// tables: one node record per tree (the tree's first node), the number of
// trees per stage, and each stage's threshold. It touches no file.
//
// The upper levels are found by position (root element, its first child =
// the cascade, that one's first child = the window size, the next sibling =
// the stages); inside stages, trees and features elements are found by name.
// Every stage child of the stages element is one stage, in document order
// (its "parent" and "next" are read and ignored); every feature is read as
// an upright feature ("tilted" is ignored) of two or three weighted
// rectangles, a fourth rectangle is ignored.
//
// The text is untrusted. Before the parser builds anything, one pass over
// the markup counts what the document would hold and refuses it as soon as
// a limit is passed: more than kMaxStages stages or kMaxNodes trees (counted
// where the walk below finds them), more than kMaxMarkup elements,
// attributes, comments and other markup together, more than kMaxAttributes
// attributes on one element, or nesting deeper than kMaxDepth. Quoted
// attribute values are skipped whole, as the parser reads them. parse() then
// returns false, leaving the tables empty and error() saying why, when one
// of those limits is passed, the text is larger than kMaxTextBytes or not
// well-formed UTF-8, the document does not parse, lacks one of the four
// upper elements, lacks an element (or its text) inside a stage, tree or
// feature, or when a rectangle or window-size text holds more than
// kMaxTextTokens tokens (counted before any is copied). Missing numbers in a
// rectangle or window-size text read as 0; malformed numbers read as their
// leading number or 0.
//
// The limits are far above real cascades: the data folder's cascade has 22
// stages, 2,135 trees and about 26,000 pieces of markup, the largest one of
// the cascade package about 61,000; its rectangle texts have 5 tokens and
// its window-size text 2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// One weighted rectangle of a feature, in pixels of the detection window
// (also a detection rectangle of the face detector).
struct HaarRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    float weight;
};
static_assert(sizeof(HaarRect) == 20, "HaarRect is a 20-byte record");

// The first node of one tree; with two rectangles the third is all zeros.
struct HaarFeatureNode {
    float threshold;
    float leftValue;
    float rightValue;
    std::int32_t rectCount;
    HaarRect rects[3];
};

// The conversion of every real value: the leading float of the text, 0.0
// without one (exponent notation accepted, trailing characters ignored).
float textToFloat(const std::string& text);
// The conversion of every integer value: textToFloat truncated toward zero,
// saturated to the 32-bit range (a value beyond it cannot be an int).
std::int32_t textToInt(const std::string& text);

class HaarCascade {
public:
    static constexpr std::size_t kMaxTextBytes = 64u << 20;
    static constexpr int kMaxDepth = 64;
    static constexpr std::int32_t kMaxStages = 1000;
    static constexpr std::int32_t kMaxNodes = 100000;
    static constexpr std::int32_t kMaxMarkup = 2000000;
    static constexpr std::int32_t kMaxAttributes = 16;
    static constexpr std::int32_t kMaxTextTokens = 16;

    // Checks the text and, when it passes, parses it into a document at
    // once; the outcome counts in parse().
    explicit HaarCascade(const std::string& xmlText);
    ~HaarCascade();
    HaarCascade(const HaarCascade&) = delete;
    HaarCascade& operator=(const HaarCascade&) = delete;

    // Walks the document and fills the tables; false (tables empty) on the
    // failures listed above. The document is released afterwards, so a
    // later call refuses.
    bool parse();

    const std::vector<HaarFeatureNode>& nodes() const { return nodes_; }
    const std::vector<std::int32_t>& stageNodeCounts() const { return stageNodeCounts_; }
    const std::vector<float>& stageThresholds() const { return stageThresholds_; }
    std::int32_t stageCount() const { return stageCount_; }
    std::int32_t windowWidth() const { return windowWidth_; }
    std::int32_t windowHeight() const { return windowHeight_; }
    // Why the last parse() returned false; empty after a successful one.
    const std::string& error() const { return error_; }

private:
    bool walk();
    void clear();

    std::unique_ptr<TiXmlDocument> document_;
    std::string textError_; // why the text was not parsed, empty when it was
    std::string error_;
    std::int32_t windowWidth_ = 0;
    std::int32_t windowHeight_ = 0;
    std::int32_t stageCount_ = 0;
    std::int32_t nodeTotal_ = 0;
    std::vector<HaarFeatureNode> nodes_;
    std::vector<std::int32_t> stageNodeCounts_;
    std::vector<float> stageThresholds_;
};
