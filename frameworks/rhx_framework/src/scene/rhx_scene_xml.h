#pragma once
// The scene settings XML, parsed purely: a visitor that switches on at the
// top-level element "ZMT_SCENE_SETTINGS" and from then on takes every element
// it enters as one setting (tag = key, text = value, in document order); the
// scene handler applies them (SceneHandler::ReadSceneSetting). The switch
// never goes off, so elements after the settings element in document order
// are settings too; elements before it are skipped with their children.
// Malformed XML yields the settings found before the fault.
//
// The text is outside data: a text deeper than kMaxSettingsDepth elements
// or not well-formed UTF-8 never reaches the parser (which recurses once per
// level and, for UTF-8, could step past a cut-short character): the result
// is an error and no setting.

#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

namespace RHX {

const int kMaxSettingsDepth = 256;

// (key, value) in document order; elements without text are left out.
using SceneSettings = std::vector<std::pair<std::string, std::string>>;

class SceneXML : public TiXmlVisitor {
public:
    explicit SceneXML(SceneSettings* settings) : m_settings(settings) {}
    ~SceneXML() override = default;

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;

    SceneSettings* m_settings;
    int m_state = -1;
};

// The settings of text; false with error set when the text is refused.
bool ParseSceneSettings(const std::string& text, SceneSettings& settings, std::string& error);

// Reads up to three reals as "%f%f%f" would, in the classic locale; false
// (and v untouched) when fewer than three numbers stand at the front.
bool ParseThreeFloats(const char* text, float v[3]);

} // namespace RHX
