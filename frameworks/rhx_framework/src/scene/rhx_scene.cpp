/*
 * Loads a scene step by step and frees what the handler owns. A tag in the scene's file name picks
 * the version, which later steps consult; settings are read next, then tracks, actors, rooms and
 * the data that hangs on them. Steps return 0 to go on, and any other value is passed straight up
 * and ends the load. EnginePoll is asked between steps so that a stop request takes effect early.
 * The lists hold raw pointers that the destructor deletes.
 */
#include <rhx/rhx_scene.h>

#include <rhx/rhx_actor.h>
#include "world/rhx_camera2.h"
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_lod.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_room.h>
#include <rhx/rhx_texture.h>

#include <cstring>
#include <memory>

namespace RHX {

namespace {

struct VersionTag {
    const char* tag;
    std::int32_t version;
};

// The closing dot keeps tags apart: a name with "_31." does not contain "_3.", so it gives 3 and
// not 2.
const VersionTag kMainTags[] = {{"_vellit.", 0}, {"_korrad.", 1}, {"_3.", 2},
                                {"_31.", 3},     {"_4.", 4},      {"_vdb.", 5}};
// Used by the Process_Load that takes a mode. Tags such as "_3." are unknown here, and two
// different tags share version 4.
const VersionTag kDataTags[] = {{"_vellit.", 0}, {"_korrad.", 1}, {"_mlt.", 4}, {"_cornell.", 4}};

template <std::size_t N> std::int32_t FindVersion(const VersionTag (&tags)[N], const char* sceneFile)
{
    if (!sceneFile)
        return -1;
    for (const VersionTag& t : tags) {
        if (std::strstr(sceneFile, t.tag))
            return t.version;
    }
    return -1;
}

// Clearing the list makes a second call harmless, since no deleted pointer stays behind.
template <typename T> void DeleteAll(std::vector<T*>& list)
{
    for (T* item : list)
        delete item;
    list.clear();
}

} // namespace

std::int32_t SceneVersionOf(const char* sceneFile)
{
    return FindVersion(kMainTags, sceneFile);
}

SceneHandler::SceneHandler()
{
    m_freeCameraObject = new Camera2;
    m_activeCamera = m_freeCameraObject;
    m_freeCameraObject->Perspective(m_fpsCamFov, unsigned(m_viewportWidth), unsigned(m_viewportHeight),
                                    m_nearPlane, m_farPlane);
}

SceneHandler::~SceneHandler()
{
    // Must run before FreeRoomLists: the number of rows is the number of rooms, and that list is
    // empty afterwards.
    if (m_roomVisibility) {
        for (std::size_t row = 0; row < m_rooms.size(); ++row)
            delete[] m_roomVisibility[row];
        delete[] m_roomVisibility;
    }
    delete m_freeCameraObject;
    delete m_animatedCamera;
    DeleteAll(m_skyMeshes);
    DeleteAll(m_geometries);
    FreeRoomLists();
    DeleteAll(m_actors);
    DeleteAll(m_materials);
    DeleteAll(m_textures);
    DeleteAll(m_occluders);
    delete m_cameraIndexTrack;
    delete m_exposureTrack;
    for (auto& kind : m_cameraTracks) {
        for (_key_node*& track : kind)
            delete track;
    }
    delete m_lensFlareMesh;
}

std::string SceneHandler::ImagesPath() const
{
    return "images_" + m_textureType + "/";
}

std::string SceneHandler::EnvMapsPath() const
{
    return ImagesPath() + "envmaps/";
}

void SceneHandler::SetProgress(float progress)
{
    if (!m_progress)
        return;
    // Progress never moves back: with 0.3 already stored, a call with 0.1 keeps 0.3 and logs 0.30.
    if (progress > *m_progress)
        *m_progress = progress;
    EngineLog("PROGRESS: %.2f", double(*m_progress));
}

// Returns 0 when the load is complete, otherwise the stop code or the value of the step that ended
// it.
unsigned SceneHandler::Process_Load(unsigned capacity, const char* sceneFile)
{
    const std::int32_t version = SceneVersionOf(sceneFile);
    // An unknown name does not end the load; m_version keeps its earlier value and the following
    // steps use that.
    if (version < 0)
        EngineLog("Process_Load: invalid scene!");
    else
        m_version = version;
    if (m_version == 1)
        m_motionBlur = true;
    // A capacity of 229 selects 16 joints per batch, while 230 keeps the present value. Version 0
    // is exempt.
    if (m_version > 0 && capacity < 230u)
        m_jointsPerBatch = 16;
    LoadSceneSettings(sceneFile);
    CreateBuiltIns();
    if (const int stop = EnginePoll())
        return unsigned(stop);
    SetProgress(0.1f);
    const unsigned data = LoadSceneData(0);
    SetProgress(0.2f);
    if (data != 0)
        return data;
    MoveForward(0.0f);
    if (const int stop = EnginePoll())
        return unsigned(stop);
    PlaceActors();
    if (const int stop = EnginePoll())
        return unsigned(stop);
    AfterLoad();
    SetProgress(0.3f);
    return 0;
}

// The shorter load: it creates no built-ins, places no actors and skips AfterLoad, so progress
// ends at 0.2. The first argument is ignored.
unsigned SceneHandler::Process_Load(int, const char* sceneFile, int mode)
{
    const std::int32_t version = FindVersion(kDataTags, sceneFile);
    if (version < 0)
        EngineLog("Process_Load: invalid scene!");
    else
        m_version = version;
    LoadSceneSettings(sceneFile);
    if (const int stop = EnginePoll())
        return unsigned(stop);
    SetProgress(0.1f);
    const unsigned data = LoadSceneData(mode);
    SetProgress(0.2f);
    if (data != 0)
        return data;
    MoveForward(0.0f);
    return 0;
}

unsigned SceneHandler::PlaceActors()
{
    for (Actor* actor : m_actors) {
        for (Node* node : actor->m_lights) {
            // The cast is unchecked, so m_lights must hold nothing but Light objects.
            auto* light = static_cast<Light*>(node);
            if (light->m_glow)
                CreateLightGlow(light, actor);
        }
        if (actor->m_root) {
            // The node tree is animated before CalculateAABB so that the box follows the updated
            // nodes.
            AnimationFrame frame(Matrix4x4(), 0);
            Node::Animate(actor->m_root, false, frame);
        }
        actor->CalculateAABB();
    }
    return 0;
}

unsigned SceneHandler::LoadSceneData(int mode)
{
    try {
        return LoadSceneSteps(mode);
    } catch (...) {
        // A stop wins over an error raised after it: a step that ended at
        // the stop leaves links, files and nodes missing that the scene has.
        if (const int stop = EnginePoll())
            return unsigned(stop);
        // Without a stop the original exception goes on to the caller; Process_Load does not catch
        // it.
        throw;
    }
}

unsigned SceneHandler::LoadSceneSteps(int mode)
{
    if (const unsigned tracks = LoadSceneTracks())
        return tracks;
    if (const int stop = EnginePoll())
        return unsigned(stop);
    if (const unsigned stop = LoadActors())
        return stop;
    // Mode 1 needs only tracks and actors, so rooms, portals and environment maps are not loaded.
    if (mode == 1)
        return 0;
    if (const unsigned stop = LoadRooms())
        return stop;
    if (const unsigned stop = LoadPortals())
        return stop;
    // Added before LoadEnvMaps so that the entry is already in the list when that step runs.
    if (m_version == 4)
        m_envMaps.emplace_back("default_skyonly", Vector3D());
    if (const unsigned stop = LoadEnvMaps())
        return stop;
    if (const unsigned stop = LoadCubeLinks())
        return stop;
    if (const unsigned stop = LoadCubeMapColors())
        return stop;
    ConnectFixedRooms();
    if (m_torches) {
        if (const unsigned stop = CreateTorches())
            return stop;
    }
    if (const unsigned stop = ApplyTextureScales())
        return stop;
    ComputeTopViewProjection();
    return 0;
}

void SceneHandler::FreeRoomLists()
{
    DeleteAll(m_rooms);
    DeleteAll(m_roomConnections);
    DeleteAll(m_portals);
    DeleteAll(m_instanceOwners);
}

// The secondary path is searched first, so a file there hides one of the same name in the main
// path. The caller owns the returned file. With existsOnly the result is null even on success; a
// hit shows only in resolved, which is left untouched when nothing is found.
AssetFile* SceneHandler::OpenSceneFile(const std::string& name, std::string* resolved, bool existsOnly)
{
    for (const std::string* root : {&m_secondaryDataPath, &m_dataPath}) {
        const std::string candidate = *root + name;
        if (!File::Exists(candidate))
            continue;
        if (resolved)
            *resolved = candidate;
        return existsOnly ? nullptr : new AssetFile(candidate);
    }
    return nullptr;
}

// Each name is loaded once and then served from the list, which keeps ownership. A null name
// counts as an empty one.
Material* SceneHandler::GetMaterial(const char* name)
{
    const std::string wanted = name ? name : "";
    for (Material* material : m_materials) {
        if (material->GetName() == wanted)
            return material;
    }
    std::unique_ptr<Material> material(Material::Create(wanted.c_str()));
    if (LoadMaterial(material.get(), wanted.c_str())) {
        // Stored before release, so that the material is still freed if push_back throws.
        m_materials.push_back(material.get());
        return material.release();
    }
    // A failed load falls back to the first material, or null if there is none. The failure is not
    // remembered, so the next request for that name tries again.
    return m_materials.empty() ? nullptr : m_materials.front();
}

} // namespace RHX
