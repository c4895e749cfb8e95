#pragma once
// The scene settings XML: a visitor that switches on at the top-level
// element "ZMT_SCENE_SETTINGS" and from then on hands every element it
// enters to SceneHandler::ReadSceneSetting (tag = key, text = value). The
// switch never goes off, so elements after the settings element in document
// order are read as settings too; elements before it are skipped with their
// children.
//
// The text is outside data: a text deeper than kMaxSettingsDepth elements
// or not well-formed UTF-8 never reaches the parser (which recurses once per
// level and, for UTF-8, could step past a cut-short character); one log line
// names the file and the settings keep their defaults.

#include <tinyxml.h>

#include <string>

namespace RHX {

class SceneHandler;

const int kMaxSettingsDepth = 256;

class SceneXML : public TiXmlVisitor {
public:
    explicit SceneXML(SceneHandler* handler) : m_handler(handler) {}
    ~SceneXML() override = default;

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;

    SceneHandler* m_handler;
    int m_state = -1;
};

// Reads up to three reals as "%f%f%f" would, in the classic locale; false
// (and v untouched) when fewer than three numbers stand at the front.
bool ParseThreeFloats(const char* text, float v[3]);

} // namespace RHX
