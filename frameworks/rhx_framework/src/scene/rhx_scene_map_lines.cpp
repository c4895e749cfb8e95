/*
 * Reads four map files through one template, ParseLines, which splits each line and checks its
 * token count before the reader's own function builds the record. That single check is what lets
 * those functions index tokens directly. Each reader supplies its minimum count and field
 * positions; tokens past the minimum are ignored.
 */
#include "scene/rhx_scene_map_lines.h"

#include "base/rhx_lines.h"

namespace RHX {

namespace {

Vector3D Triple(const std::vector<std::string>& t, std::size_t first)
{
    // Does no bounds check: the caller's minimum must exceed first + 2. The environment maps read
    // tokens 13 to 15 of at least 17.
    return Vector3D(SceneReal(t[first]), SceneReal(t[first + 1]), SceneReal(t[first + 2]));
}

// Calls read(tokens) for every line with at least fields tokens and counts
// the other lines that hold a token as short.
template <typename Record, typename Read>
SceneLines<Record> ParseLines(const std::string& text, std::size_t fields, Read read)
{
    SceneLines<Record> out;
    std::size_t number = 0;
    ForEachSceneLine(text, [&](const std::string& line) {
        ++number;
        const std::vector<std::string> t = SceneTokens(line);
        if (t.size() >= fields)
            out.records.push_back(read(t));
        else if (!t.empty())
            out.shortLines.Add(number);
        return true;
    });
    return out;
}

} // namespace

SceneLines<PortalPointLine> ParsePortalsFile(const std::string& text)
{
    return ParseLines<PortalPointLine>(text, 5, [](const std::vector<std::string>& t) {
        return PortalPointLine{t[1], Triple(t, 2)};
    });
}

SceneLines<EnvMapLine> ParseEnvMapsFile(const std::string& text)
{
    return ParseLines<EnvMapLine>(text, 17, [](const std::vector<std::string>& t) {
        return EnvMapLine{t[0], Triple(t, 13)};
    });
}

SceneLines<CubeMapColorLine> ParseCubeMapColorsFile(const std::string& text)
{
    return ParseLines<CubeMapColorLine>(text, 19, [](const std::vector<std::string>& t) {
        CubeMapColorLine line;
        line.name = t[0];
        // Face 0 takes tokens 1 to 3 and face 5 takes 16 to 18, the last of the 19 required.
        for (std::size_t face = 0; face < 6; ++face)
            line.colours[face] = Triple(t, 1 + 3 * face);
        return line;
    });
}

SceneLines<TorchLightLine> ParseTorchLightsFile(const std::string& text)
{
    return ParseLines<TorchLightLine>(text, 20, [](const std::vector<std::string>& t) {
        TorchLightLine line;
        line.name = t[0];
        for (int k = 0; k < 16; ++k)
            line.local[k] = SceneReal(t[std::size_t(1 + k)]);
        line.colour = Triple(t, 17);
        return line;
    });
}

} // namespace RHX
