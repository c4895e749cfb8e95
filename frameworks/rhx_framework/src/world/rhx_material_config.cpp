// The configuration keys of materials and the line splitting of the
// engine's material files.
#include <rhx/rhx_material.h>
#include <rhx/rhx_os.h>

#include <zo/strings.h>

#include <cstdlib>
#include <stdexcept>

namespace RHX {

namespace {

float Real(const std::string& text)
{
    return static_cast<float>(zo::atof(text.c_str()));
}

// Ties an old define to the flag that replaces it. The warning is a format string that must hold
// exactly two %s, filled with the path and the line.
struct Deprecated {
    const char* define;
    const char* warning;
    bool Material::*flag;
};

const Deprecated kDeprecatedDefines[] = {
    {"HAS_CAR_AO", "!!!! WARNING: %s %s is DEPRECATED!. Use: has_car_ao [0|1] !!!!", &Material::has_car_ao},
    {"HAS_CAR_PAINT", "!!!! WARNING: %s %s is DEPRECATED!. Use: is_car_paint [0|1] !!!!",
     &Material::is_car_paint},
    {"IS_CAR", "!!!! WARNING: %s %s is DEPRECATED!. Use: use_world_ao [0|1] !!!!", &Material::use_world_ao},
    {"IS_BILLBOARD", "!!!! WARNING: %s %s is DEPRECATED!. Use: billboard [0|1] !!!!", &Material::billboard},
    {"USE_TESSELLATION", "!!!! WARNING: %s %s is DEPRECATED!. Use: tesselated [0|1] !!!!",
     &Material::tesselated},
};

// The switches set from an integer (value not 0) and from a text (value not
// "0").
struct NamedSwitch {
    const char* key;
    bool Material::*flag;
};
// Read with atoi, so "01" switches on, while a word without leading digits reads as 0 and switches
// off.
const NamedSwitch kIntegerSwitches[] = {{"shadow_caster", &Material::shadow_caster},
                                        {"reflection_caster", &Material::reflection_caster},
                                        {"shadow_only", &Material::shadow_only},
                                        {"billboard", &Material::billboard},
                                        {"two_sided", &Material::two_sided}};
// Compared as text, so anything but exactly "0" switches on, including "00" and "false".
const NamedSwitch kTextSwitches[] = {{"is_car_paint", &Material::is_car_paint},
                                     {"use_world_ao", &Material::use_world_ao},
                                     {"has_car_ao", &Material::has_car_ao},
                                     {"is_occluder", &Material::is_occluder}};
// Read as a real, so "0.5" switches on, where an integer reading would give 0.
const NamedSwitch kRealSwitches[] = {{"is_transparent", &Material::is_transparent},
                                     {"is_reflective", &Material::is_reflective}};

// Pairs a key with the float member it sets, so another plain real setting needs just a table row.
struct NamedReal {
    const char* key;
    float Material::*field;
};
const NamedReal kReals[] = {{"translucent_lighting_strength", &Material::translucent_lighting_strength},
                            {"diffuse_intensity", &Material::diffuse_intensity},
                            {"specular_intensity", &Material::specular_intensity},
                            {"reflect_intensity", &Material::reflect_intensity},
                            {"specular_exponent", &Material::specular_exponent},
                            {"transparency", &Material::transparency}};

} // namespace

// Turns a missing value into a MissingLineToken exception instead of a read past the end. The
// reference stays valid only as long as the token list is unchanged.
const std::string& LineToken(const std::vector<std::string>& tokens, std::size_t index)
{
    if (index >= tokens.size())
        throw MissingLineToken();
    return tokens[index];
}

// Quotes have no special meaning here: define "A B" splits inside the quotes, and
// ApplyMaterialConfigLine then rejects the define. Runs of white space yield no empty tokens.
std::vector<std::string> SplitTokens(const std::string& line)
{
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && space(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < n && !space(line[i]))
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// Works by length, so the text needs no terminating zero. A final newline yields one more, empty
// line: "a\nb\n" gives "a", "b" and "". A carriage return stays in its line and is dropped later
// by SplitTokens as white space.
std::vector<std::string> SplitLines(const char* text, std::size_t length)
{
    std::vector<std::string> lines;
    if (!text || length == 0)
        return lines;
    std::size_t start = 0;
    const std::size_t n = length;
    for (std::size_t i = 0; i <= n; ++i) {
        // The test for the end comes first, so text[n] is not read; it also closes a last line
        // that has no newline.
        if (i == n || text[i] == '\n') {
            lines.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return lines;
}

// Returns true when the key is known and false, with the material unchanged, when it is not. Bad
// or missing values throw. An empty token list throws too, so the caller must deal with blank
// lines first. typeSeen is the caller's and has to persist across the lines of one material.
bool ApplyMaterialConfigLine(Material& m, const std::vector<std::string>& tokens, const std::string& path,
                             const std::string& line, bool displacementEnabled, bool& typeSeen)
{
    const std::string& key = LineToken(tokens, 0);
    if (key == "material_type") {
        const std::string& value = LineToken(tokens, 1);
        const std::int32_t code = MaterialTypeFromWord(value);
        // Only one material_type line is accepted: a second throws even if its word is known.
        // typeSeen is set before the check, so it is also true after a failure.
        const bool first = !typeSeen;
        typeSeen = true;
        if (!first || code < 0)
            throw std::runtime_error("Unknown material type: " + value);
        m.type = code;
        return true;
    }
    if (key == "shader" || key == "shader0" || key == "shader1" || key == "shader2") {
        const std::string& value = LineToken(tokens, 1);
        // "shader" and "shader0" share slot 0, so the later of the two wins; the define keys
        // choose their slot the same way.
        m.shaders[key == "shader1" ? 1 : key == "shader2" ? 2 : 0] = value;
        return true;
    }
    if (key == "define" || key == "define0" || key == "define1" || key == "define2") {
        const std::string& value = LineToken(tokens, 1);
        // The value must be quoted and hold at least one character between the quotes: "A" has
        // size 3 and passes, while an empty pair has size 2 and throws.
        if (value.size() <= 2 || value.front() != '"' || value.back() != '"')
            throw std::runtime_error("Invalid define list");
        const std::string define = value.substr(1, value.size() - 2);
        m.defines[key == "define1" ? 1 : key == "define2" ? 2 : 0].insert(define);
        for (const Deprecated& old : kDeprecatedDefines) {
            if (define == old.define) {
                EngineLog(old.warning, path.c_str(), line.c_str());
                // The define also stays in the list. It can only switch the flag on; a later line
                // with the replacing key and value 0 switches it off again.
                m.*old.flag = true;
            }
        }
        return true;
    }
    if (key == "aniso") {
        m.aniso = std::atoi(LineToken(tokens, 1).c_str()) != 0;
        return true;
    }
    if (key == "has_emissive") {
        m.has_emissive = LineToken(tokens, 1) != "0";
        return true;
    }
    // Each mode can be given by word or number. Other values, and the displacement modes while
    // displacement is disabled, change nothing but still count as a known key.
    if (key == "disp_opacity_mode") {
        const std::string& value = LineToken(tokens, 1);
        if (value == "alphatest" || value == "1") {
            m.opacity_mode = 1;
        } else if (value == "alphablend" || value == "2") {
            // Alpha blending also replaces the material type, so its order relative to a
            // material_type line matters: the later line decides the type.
            m.type = MATERIAL_GLASS;
            m.opacity_mode = 2;
            m.is_transparent = true;
        } else if ((value == "displacement_local" || value == "3") && displacementEnabled) {
            m.displacement_mode = 1;
            m.tesselated = true;
        } else if ((value == "displacement_abs" || value == "4") && displacementEnabled) {
            m.displacement_mode = 2;
            m.tesselated = true;
        }
        return true;
    }
    if (key == "tesselated") {
        m.tesselated = LineToken(tokens, 1) != "0";
        return true;
    }
    if (key == "tessellation_scale") {
        m.tessellation.y = Real(LineToken(tokens, 1));
        return true;
    }
    if (key == "tessellation_bias") {
        m.tessellation.z = Real(LineToken(tokens, 1));
        return true;
    }
    if (key == "tessellation_max_distance") {
        const float distance = Real(LineToken(tokens, 1));
        // A distance of 0 is replaced by 1000000, ten times the default that Reset sets.
        m.tessellation.w = distance == 0.0f ? 1000000.0f : distance;
        return true;
    }
    for (const NamedSwitch& s : kIntegerSwitches) {
        if (key == s.key) {
            m.*s.flag = std::atoi(LineToken(tokens, 1).c_str()) != 0;
            return true;
        }
    }
    for (const NamedReal& r : kReals) {
        if (key == r.key) {
            m.*r.field = Real(LineToken(tokens, 1));
            return true;
        }
    }
    for (const NamedSwitch& s : kTextSwitches) {
        if (key == s.key) {
            m.*s.flag = LineToken(tokens, 1) != "0";
            return true;
        }
    }
    if (key == "fresnel_intensity" || key == "fresnel_exponent" || key == "fresnel_colorboost") {
        // The value is read before a component is chosen, so a missing value throws without
        // touching fresnel.
        const float value = Real(LineToken(tokens, 1));
        (key == "fresnel_intensity"  ? m.fresnel.x
         : key == "fresnel_exponent" ? m.fresnel.y
                                     : m.fresnel.z) = value;
        return true;
    }
    for (const NamedSwitch& s : kRealSwitches) {
        if (key == s.key) {
            m.*s.flag = Real(LineToken(tokens, 1)) != 0.0f;
            return true;
        }
    }
    return false;
}

} // namespace RHX
