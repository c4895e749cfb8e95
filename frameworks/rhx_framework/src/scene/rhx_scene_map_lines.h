#pragma once
// The lines of a scene's portals, environment-map, cube-map colour and
// torch-light files as records. The readers are pure (text in, records out)
// and take any text: lines are cut at 4095 bytes (the rest reads as the
// next line), tokens are white-space separated and reals are read with
// zo::atof in the classic locale. A line with fewer tokens than its record
// needs gives no record: it is counted as short (the first few by number,
// from 1), unless it holds no token at all (a blank line is nothing to
// report and never a record).
//
// portals.txt: a word that plays no part, the portal name, x, y, z.
// envmaps.txt: the map name, then 16 reals (a 4 x 4 matrix, row by row),
//   of which elements 12, 13 and 14 are the map's position.
// cubemap_colors.txt: the map name, then r, g, b of faces 0 to 5.
// lights.txt: the light name, 16 reals of its local matrix, r, g, b.

#include <rhx/rhx_math.h>
#include "base/rhx_line_bounds.h"

#include <cstddef>
#include <string>
#include <vector>

namespace RHX {

template <typename Record> struct SceneLines {
    std::vector<Record> records;
    LineTally shortLines;
};

struct PortalPointLine {
    std::string portal;
    Vector3D point;
};

struct EnvMapLine {
    std::string name;
    Vector3D position;
};

struct CubeMapColorLine {
    std::string name;
    Vector3D colours[6];
};

struct TorchLightLine {
    std::string name;
    Matrix4x4 local;
    Vector3D colour;
};

SceneLines<PortalPointLine> ParsePortalsFile(const std::string& text);
SceneLines<EnvMapLine> ParseEnvMapsFile(const std::string& text);
SceneLines<CubeMapColorLine> ParseCubeMapColorsFile(const std::string& text);
SceneLines<TorchLightLine> ParseTorchLightsFile(const std::string& text);

// The scene loaders' log of a file's short lines: each line the tally names
// ("<file>: line N has fewer than <fields> fields, skipped"), then one line
// with the count of the rest.
void LogShortLines(const char* file, const LineTally& lines, unsigned fields);

} // namespace RHX
