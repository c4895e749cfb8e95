// The last scene-data steps: environment maps and their face colours, the
// torch actors of version 0, the texture-coordinate scale pass and the
// top-view projection.
#include <rhx/rhx_actor.h>
#include <rhx/rhx_lod.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>
#include "scene/rhx_scene_map_lines.h"

#include <memory>

namespace RHX {

namespace {

// The flame is 0.3 wide and 0.9 high; its glow reaches the flame's width
// times 1.25 from its centre each way.
const float kFlameHalfWidth = 0.15f;
const float kFlameHeight = 0.9f;
// 2 * 0.15 * 1.25 = 0.375, so the whole glow is 0.75 wide and high.
const float kGlowHalfWidth = 2.0f * kFlameHalfWidth * 1.25f;
// Light types 128 and 129 are parallel lights.
const std::int32_t kParallelLightTypes[] = {128, Light::LIGHT_TYPE_PARALLEL};

} // namespace

// Names the lines whose numbers the tally kept and sums up the rest in one message: with 12 short
// lines of which 10 were kept, the last message counts 2. The caller gives the field count its
// parser requires.
void LogShortLines(const char* file, const LineTally& lines, unsigned fields)
{
    for (const std::size_t line : lines.First())
        EngineLog("%s: line %zu has fewer than %u fields, skipped", file, line, fields);
    if (lines.Count() > lines.First().size())
        EngineLog("%s: %zu more lines with fewer than %u fields skipped", file,
                  lines.Count() - lines.First().size(), fields);
}

// Returns 0 to go on, also when the file can't be read, or the stop code of the OS object. Maps
// added before a stop remain in m_envMaps.
unsigned SceneHandler::LoadEnvMaps()
{
    std::string text;
    if (!ReadSceneText("envmaps.txt", kMaxEnvMapsLines, text))
        return 0;
    // Declared before the parsing so that its scope covers each message up to the return.
    const EngineLogLimit logLimit("envmaps.txt", kMaxReaderLogLines);
    const SceneLines<EnvMapLine> lines = ParseEnvMapsFile(text);
    LogShortLines("envmaps.txt", lines.shortLines, 17);
    for (const EnvMapLine& line : lines.records) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        m_envMaps.emplace_back(line.name, line.position);
    }
    return 0;
}

// Finds its maps by name in m_envMaps, so LoadEnvMaps must have run before.
unsigned SceneHandler::LoadCubeMapColors()
{
    std::string text;
    if (!ReadSceneText("cubemap_colors.txt", kMaxCubeMapColorsLines, text))
        return 0;
    const EngineLogLimit logLimit("cubemap_colors.txt", kMaxReaderLogLines);
    const SceneLines<CubeMapColorLine> lines = ParseCubeMapColorsFile(text);
    LogShortLines("cubemap_colors.txt", lines.shortLines, 19);
    for (const CubeMapColorLine& line : lines.records) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        CubeEnvMapDescriptor* map = nullptr;
        // The search runs to the end, so of several maps with one name the last gets the colours.
        // When several lines name one map, the last line wins.
        for (CubeEnvMapDescriptor& candidate : m_envMaps) {
            if (candidate.name == line.name)
                map = &candidate;
        }
        if (!map) {
            EngineLog("Error in cubemap_colors.txt! Can not find envmap: %s", line.name.c_str());
            continue;
        }
        for (int face = 0; face < 6; ++face)
            map->colours[face] = line.colours[face];
    }
    return 0;
}

// Works in two passes: the lights are read into a temporary list, then each suitable one becomes a
// torch actor. The lights are freed on return, so the actors take copies of position and colour.
// For versions other than 0 the list stays empty and the second pass does nothing. A stop in the
// second pass leaves the torches made so far in m_actors.
unsigned SceneHandler::CreateTorches()
{
    const EngineLogLimit logLimit("lights.txt", kMaxReaderLogLines);
    std::vector<std::unique_ptr<Light>> lights;
    std::string text;
    if (m_version == 0 && ReadSceneText("lights.txt", kMaxTorchLightsLines, text)) {
        const SceneLines<TorchLightLine> lines = ParseTorchLightsFile(text);
        LogShortLines("lights.txt", lines.shortLines, 20);
        for (const TorchLightLine& line : lines.records) {
            if (const int stop = EnginePoll())
                return unsigned(stop);
            lights.emplace_back(Light::Create("", nullptr, nullptr));
            Light& light = *lights.back();
            light.m_name = line.name;
            light.m_localMatrix = line.local;
            // The light has no parent, so its world matrix equals its local one; the position of
            // the torch is read from it below.
            light.m_worldMatrix = line.local;
            light.m_colour = line.colour;
        }
    }
    for (const std::unique_ptr<Light>& light : lights) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        const Vector3D& c = light->m_colour;
        // Only a colour of exactly zero counts as black; (0, 0, 0.01) passes this part of the
        // test.
        if (light->m_lightType == kParallelLightTypes[0] || light->m_lightType == kParallelLightTypes[1] ||
            (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f))
            continue;
        auto* actor = new Actor("torch", true);
        m_actors.push_back(actor);
        actor->m_root = new Node("torch", NODE, nullptr, actor);
        // Only the translation is copied, so a rotated or scaled light does not tilt or stretch
        // its torch.
        for (int k = 12; k < 15; ++k)
            actor->m_root->m_localMatrix[k] = light->m_worldMatrix[k];
        actor->m_boxMinimum = Vector3D(kFlameHalfWidth, kFlameHeight / 2.0f, kFlameHalfWidth);

        auto* flame = new Mesh("flame_mesh", actor->m_root, actor);
        flame->SetMaterials(m_builtIn[kTorch], m_builtIn[kTorch]);
        Mesh3* flameGeometry = GetMeshFactory()->Create("common/flame");
        m_geometries.push_back(flameGeometry);
        // The quad runs from y 0 to 0.9, which puts the foot of the flame, not its middle, at the
        // light's position.
        flameGeometry->BuildQuad(-kFlameHalfWidth, kFlameHalfWidth, 0.0f, kFlameHeight, 0.0f);
        PrepareLOD(*flameGeometry, 100.0f);
        flame->m_meshes[0] = flame->m_mesh = flameGeometry;
        flame->m_colour = c;

        // Hung under the flame, so the glow follows the flame's transform.
        auto* glow = new Mesh("glow_mesh", flame, actor);
        glow->SetMaterials(m_builtIn[kGlow], m_builtIn[kGlow]);
        Mesh3* glowGeometry = GetMeshFactory()->Create("common/glow");
        m_geometries.push_back(glowGeometry);
        // Centred on the foot of the flame and moved to z -0.4, out of the flame's own plane at z
        // 0.
        glowGeometry->BuildQuad(-kGlowHalfWidth, kGlowHalfWidth, -kGlowHalfWidth, kGlowHalfWidth, -0.4f);
        PrepareLOD(*glowGeometry, 100.0f);
        glow->m_meshes[0] = glow->m_mesh = glowGeometry;
        // Four times the light's colour, which may go above 1: 0.5 gives 2.0.
        glow->m_colour = c * 4.0f;
        glow->CreateScaleFlicker(22600, 5, 0.1f);
    }
    return 0;
}

// Must run once, after the geometries are loaded, because it scales the first coordinate set in
// place: with a scale of 2, a u of 0.5 becomes 1.0, and a second run would make it 2.0. A stop
// leaves the remaining geometries unscaled.
unsigned SceneHandler::ApplyTextureScales()
{
    for (Mesh3* geometry : m_geometries) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        for (Vector2D& uv : geometry->m_texcoords[0]) {
            uv.x *= geometry->m_textureScale.x;
            uv.y *= geometry->m_textureScale.y;
        }
    }
    return 0;
}

void SceneHandler::ComputeTopViewProjection()
{
    Matrix4x4 ortho;
    ortho.OrthoFromBox(m_sceneBounds.m_minimum, m_sceneBounds.m_maximum);
    Matrix4x4 bias;
    // Cleared first, so that the entries not set below are zero.
    bias.Zero();
    // Halving and adding 0.5 takes x and y from the clip range -1 to 1 into the texture range 0 to
    // 1: -1 gives 0 and 1 gives 1.
    bias(0, 0) = 0.5f;
    bias(1, 1) = 0.5f;
    bias(3, 0) = 0.5f;
    bias(3, 1) = 0.5f;
    bias(3, 3) = 1.0f;
    // Both branches bring depth to the same range, -1 to 0. With clip depth from 0 to 1 it is z -
    // 1; with -1 to 1 it is z / 2 - 0.5, so the near end gives -1 and the far end 0 either way.
    if (IsZeroToOneClipDepth()) {
        bias(2, 2) = 1.0f;
        bias(3, 2) = -1.0f;
    } else {
        bias(2, 2) = 0.5f;
        bias(3, 2) = -0.5f;
    }
    Matrix4x4 turn;
    turn.Rotate(90.0f, Vector3D(1.0f, 0.0f, 0.0f), true);
    // Matrix products do not commute, so the three factors must keep this order.
    m_topViewProjection = ortho * bias * turn;
}

} // namespace RHX
