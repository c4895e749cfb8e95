// Fuzz target of the engine's scene assembly: the input becomes a small
// scene folder held in the engine's memory folder (byte 0 picks the scene
// version by the settings file's name; the rest is cut at "%%\n" into the
// actors, rooms, portals, environment-map, cube-links, cube-map colour and
// lights files, one mesh file "m1", one material "mat1" with its
// configuration, one light "l1", one emitter "e1" and the two tracks of a
// node "j"), which the ray-tracing test's scene handler loads whole
// (pictures off, as that test loads) and animates once. Whatever the files,
// the load ends, with the scene or an exception; a loaded scene keeps its
// trees within the loader's depth and its rooms within their limit, with
// the visibility matrix for every room.

#include "fuzz_check.h"
#include "rhx_fuzz_folder.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_room.h>

#include <ocl_pathtracer/scene/cl_rhx_scene.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

using qclfuzz::check;

namespace {

const char* const kSceneNames[] = {"scene_vellit.xml", "scene_korrad.xml", "scene_3.xml",
                                   "scene_31.xml",     "scene_4.xml",      "scene_vdb.xml"};
const char* const kFiles[] = {"actors.txt",
                              "rooms.txt",
                              "portals.txt",
                              "envmaps.txt",
                              "cubelinks.txt",
                              "cubemap_colors.txt",
                              "lights.txt",
                              "meshes/m1",
                              "materials/mat1",
                              "materials/mat1.cfg",
                              "lights/l1",
                              "emitters/e1",
                              "animations/j_position_track",
                              "animations/j_orientation_track"};
constexpr std::size_t kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);

void CheckScene(const RHX::SceneHandler& h)
{
    check(h.m_rooms.size() <= RHX::SceneHandler::kMaxRooms, "more rooms than the limit");
    check(h.m_rooms.empty() || h.m_roomVisibility != nullptr, "rooms without a visibility matrix");
    for (std::size_t i = 0; i < h.m_rooms.size(); ++i)
        check(h.m_rooms[i]->m_index == std::int32_t(i), "a room out of its place");
    for (const RHX::Actor* actor : h.m_actors) {
        check(actor->m_root != nullptr, "a kept actor without a root");
        RHX::VisitPreOrder(static_cast<const RHX::Node*>(actor->m_root), [&](const RHX::Node* n) {
            check(n->Depth() <= RHX::kMaxNodeDepth + 1, "a node deeper than the loader builds");
            return true;
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    qclfuzz::EngineFolder folder;
    const char* scene = kSceneNames[data[0] % 6];
    folder.Write(scene, "<?xml version=\"1.0\"?>\n<ZMT_SCENE_SETTINGS><play_time>1000</play_time>"
                        "</ZMT_SCENE_SETTINGS>\n");
    const std::vector<qclfuzz::Part> parts = qclfuzz::SplitInput(data + 1, size - 1, "%%\n", kFileCount);
    for (std::size_t i = 0; i < parts.size(); ++i)
        folder.Write(kFiles[i], parts[i].data, parts[i].size);
    {
        qx::CLRHXSceneHandler handler;
        handler.loadTextures = false;
        try {
            if (handler.Process_Load(1024, scene) == 0) {
                CheckScene(handler);
                handler.m_currentTime = 500;
                handler.Animate();
            }
        } catch (const std::exception&) {
            // A refused file is not a finding.
        }
    }
    return 0;
}
