/*
 * Reads a scene's XML settings into the SceneHandler. The file's text is checked for valid UTF-8
 * and for nesting depth before TinyXML sees it, then SceneXML walks the parsed document. Once the
 * settings root is found, each element entered is handed to ReadSceneSetting, which picks the
 * member by the element's name. Text that fails a check changes nothing, so values set before the
 * load stay in force.
 */
#include "rhx_scene_settings.h"

#include "rhx_io.h"
#include "rhx_os.h"
#include "rhx_scene.h"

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

// word must be in lower case, as only p is lowered. A shorter p is fine: its terminator differs
// from the next letter and ends the loop.
bool StartsWithNoCase(const char* p, const char* word)
{
    for (; *word; ++p, ++word) {
        if (std::tolower(static_cast<unsigned char>(*p)) != *word)
            return false;
    }
    return true;
}

// The length of the decimal real at p (sign, digits with an optional
// point, optional exponent; "inf", "infinity", "nan"), 0 when none.
std::size_t RealLength(const char* p)
{
    // Examples: "-.5" gives 3, "1.5e3x" gives 5, and a lone "." gives 0 because no digit was seen.
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    // The long form is tested first; otherwise "infinity" would match as "inf" and leave "inity"
    // to be read as the next number.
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
        any = any || q > fraction;
    }
    if (!any)
        return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // An exponent counts only with a digit behind it: "2e+" has length 1, and the "e+" is left
        // over.
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            q = e;
        }
    }
    return std::size_t(q - p);
}

// Counts element nesting generously: every "<" that opens no closing tag,
// declaration, comment, CDATA section or processing instruction opens a
// level, unless its tag ends in "/>".
int NestingDepth(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t open = text.find('<', i);
        if (open == std::string::npos)
            break;
        // Comments and CDATA are skipped whole, since a "<" inside them opens no element. If the
        // end mark is missing, the scan stops there.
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
            // Stray closing tags cannot push the depth below 0, where they would hide levels
            // opened later.
            if (depth > 0)
                --depth;
        } else if (kind != '!' && kind != '?' && !(tagEnd > open + 1 && text[tagEnd - 1] == '/')) {
            if (++depth > deepest)
                deepest = depth;
        }
        i = tagEnd == n ? n : tagEnd + 1;
    }
    return deepest;
}

// Only the exact text "true" counts; "True" and "1" give false.
bool ParseBool(const char* text)
{
    return std::strcmp(text, "true") == 0;
}

float ParseFloat(const char* text)
{
    return static_cast<float>(zo::atof(text));
}

} // namespace

// Reads three numbers separated by white space and ignores what follows the third. "1,2,3" fails
// at the first comma. v is written only when all three were read, so on false it keeps its old
// values.
bool ParseThreeFloats(const char* text, float v[3])
{
    float read[3];
    const char* p = text;
    for (float& value : read) {
        while (IsSpace(*p))
            ++p;
        const std::size_t length = RealLength(p);
        if (length == 0)
            return false;
        // The copy ends exactly where RealLength stopped, so the conversion sees this number and
        // nothing after it.
        value = static_cast<float>(zo::atof(std::string(p, length).c_str()));
        p += length;
    }
    std::memcpy(v, read, sizeof read);
    return true;
}

bool SceneXML::VisitEnter(const TiXmlElement& element, const TiXmlAttribute*)
{
    // While m_state is -1 only the settings root is accepted; false keeps TinyXML out of the
    // children of any other element. After that, elements at every depth are treated as settings.
    if (m_state != -1) {
        m_handler->ReadSceneSetting(&element);
        return true;
    }
    if (element.ValueStr() == "ZMT_SCENE_SETTINGS") {
        m_state = 1;
        return true;
    }
    return false;
}

void SceneHandler::LoadSceneSettings(const char* sceneFile)
{
    const std::string name = sceneFile ? sceneFile : "";
    AssetFile file(name);
    if (file.Error() != 0) {
        EngineLog("scene xml is missing...");
        return;
    }
    const char* buffer = file.GetBuffer();
    const std::int32_t length = file.Length();
    ApplySceneSettingsText(buffer && length > 0 ? std::string(buffer, std::size_t(length)) : std::string(),
                           name);
}

void SceneHandler::ApplySceneSettingsText(const std::string& text, const std::string& fileName)
{
    if (!IsValidUtf8(text)) {
        EngineLog("Scene settings %s are not UTF-8 text; defaults kept", fileName.c_str());
        return;
    }
    // Must come before Parse, because TinyXML descends into nested elements by recursion and the
    // depth of the text decides how much stack it takes.
    if (NestingDepth(text) > kMaxSettingsDepth) {
        EngineLog("Scene settings %s are nested deeper than %d elements; defaults kept", fileName.c_str(),
                  kMaxSettingsDepth);
        return;
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    SceneXML visitor(this);
    document.Accept(&visitor);
}

void SceneHandler::ReadSceneSetting(const TiXmlElement* element)
{
    const char* text = element ? element->GetText() : nullptr;
    // An element without text, like an unknown key, leaves the current values alone.
    if (!text)
        return;
    const std::string& key = element->ValueStr();
    const auto vector = [text](Vector3D& target) {
        float v[3] = {0.0f, 0.0f, 0.0f};
        // A malformed vector becomes zero instead of keeping the old value: "1 0" gives (0, 0, 0).
        if (!ParseThreeFloats(text, v))
            v[0] = v[1] = v[2] = 0.0f;
        target = Vector3D(v[0], v[1], v[2]);
    };
    if (key == "background_color") {
        vector(m_backgroundColor);
    } else if (key == "light_dir") {
        vector(m_lightDir);
        m_lightDirCopy = m_lightDir;
    } else if (key == "fog_density") {
        m_fogDensity = ParseFloat(text);
    } else if (key == "torches_enabled") {
        m_torches = ParseBool(text);
    } else if (key == "camera_near") {
        m_cameraNear = ParseFloat(text);
    } else if (key == "camera_position") {
        vector(m_fpsCamPosition);
    } else if (key == "light_color") {
        vector(m_lightColor);
    } else if (key == "animation_multiplier") {
        m_animationMultiplier = ParseFloat(text);
    } else if (key == "shadow_method") {
        m_shadowMethod = text;
    } else if (key == "soft_shadow_enabled") {
        m_softShadows = ParseBool(text);
    } else if (key == "color_texture_is_srgb") {
        m_colorTextureIsSRGB = ParseBool(text);
    } else if (key == "mblur_enabled") {
        m_motionBlur = ParseBool(text);
    } else if (key == "depth_of_field_enabled") {
        m_depthOfField = ParseBool(text);
    } else if (key == "fps_cam_fov") {
        const float fov = ParseFloat(text);
        // Accepts angles above 0 and up to 179. NaN fails both comparisons, so it is refused too.
        if (fov > 0.0f && fov <= 179.0f)
            m_fpsCamFov = fov;
    } else if (key == "envmap_size") {
        const int size = std::atoi(text);
        // atoi gives 0 for text that is no number, so this test also keeps the old size then. The
        // shadow map size and play time follow the same rule.
        if (size > 0)
            m_envMapSize = size;
    } else if (key == "shadowmap_size") {
        const int size = std::atoi(text);
        if (size > 0)
            m_shadowMapSize = size;
    } else if (key == "play_time") {
        const int time = std::atoi(text);
        if (time > 0)
            m_playTime = time;
    } else if (key == "datapath") {
        m_dataPath = text;
    } else if (key == "secondary_datapath") {
        m_secondaryDataPath = text;
    } else if (key == "num_shadows") {
        // Taken without a range test, so unlike the sizes above, 0 is a value that can be set.
        m_numShadows = std::atoi(text);
    }
}

} // namespace RHX
