// sceneload --data <scene folder> [--scene <file>] [--textures]
//           [--summary <file>]
// Loads a scene the way the ray-tracing test does (qx::rt::SceneLoad on the
// folder), textures off unless --textures, by default the test's scene file
// (qx::rt::kSceneFileName). Prints a summary as JSON (to the file given,
// else to standard output); the engine's log lines go to standard error.
// Exit status 0 when the load returned 0, 1 when it returned another code or
// threw (the summary then holds the error), 2 for a wrong command line.

#include <ocl_pathtracer/scene/scene_load.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>

#include <zo/json.h>

#include "../summary_output.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Keeps the order and any repeats of the list it is given; an empty list gives an empty JSON
// array.
zo::JsonValue Names(const std::vector<RHX::Mesh*>& meshes)
{
    zo::JsonValue list = zo::JsonValue::array();
    for (const RHX::Mesh* mesh : meshes)
        list.push_back(mesh->GetName());
    return list;
}

// Reads the handler's lists after a load and turns them into counts and arrays in the handler's
// own order. It is also called when result is not 0, so the numbers then describe whatever the
// handler holds at that point.
zo::JsonValue Summary(const RHX::SceneHandler& h, unsigned result)
{
    zo::JsonValue s = zo::JsonValue::object();
    s["result"] = int(result);
    s["version"] = int(h.m_version);
    s["version_name"] = h.GetVersionStr();
    zo::JsonValue rooms = zo::JsonValue::array();
    for (const RHX::XRoom* room : h.m_rooms) {
        zo::JsonValue r = zo::JsonValue::object();
        r["name"] = room->GetName();
        r["meshes"] = Names(room->m_meshes);
        r["connections"] = int(room->m_connections.size());
        rooms.push_back(r);
    }
    s["rooms"] = rooms;
    // Counts the connections whose m_portal is set; the difference from the connections total is
    // the number of links without a portal.
    int portalLinks = 0;
    for (const RHX::XRoomConnection* c : h.m_roomConnections)
        portalLinks += c->m_portal ? 1 : 0;
    s["connections"] = int(h.m_roomConnections.size());
    s["connections_through_portals"] = portalLinks;
    int sights = 0;
    // A null m_roomVisibility ends the outer loop at once and leaves the count at 0. The diagonal
    // is skipped and each ordered pair counts by itself: two rooms marked as seeing each other add
    // 2, a one-way entry adds 1.
    for (std::size_t a = 0; h.m_roomVisibility && a < h.m_rooms.size(); ++a)
        for (std::size_t b = 0; b < h.m_rooms.size(); ++b)
            sights += a != b && h.m_roomVisibility[a][b] ? 1 : 0;
    s["visibility_entries"] = sights;
    s["portals"] = int(h.m_portals.size());
    s["sky_meshes"] = Names(h.m_skyMeshes);
    s["occluders"] = Names(h.m_occluders);
    zo::JsonValue actors = zo::JsonValue::array();
    for (const RHX::Actor* actor : h.m_actors) {
        zo::JsonValue a = zo::JsonValue::object();
        a["name"] = actor->GetName();
        a["meshes"] = int(actor->m_meshes.size());
        a["lights"] = int(actor->m_lights.size());
        a["emitters"] = int(actor->m_emitters.size());
        actors.push_back(a);
    }
    s["actors"] = actors;
    zo::JsonValue materials = zo::JsonValue::array();
    for (const RHX::Material* m : h.m_materials)
        materials.push_back(m->GetName());
    s["materials"] = materials;
    zo::JsonValue geometries = zo::JsonValue::array();
    for (const RHX::Mesh3* g : h.m_geometries) {
        zo::JsonValue e = zo::JsonValue::object();
        e["name"] = g->m_name;
        e["references"] = int(g->m_refCount);
        e["vertices"] = int(g->m_vertexVectors[0].size());
        e["joints"] = int(g->m_joints.size());
        geometries.push_back(e);
    }
    s["geometries"] = geometries;
    s["textures"] = int(h.m_textures.size());
    zo::JsonValue maps = zo::JsonValue::array();
    for (const RHX::CubeEnvMapDescriptor& map : h.m_envMaps)
        maps.push_back(map.name);
    s["environment_maps"] = maps;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder, scene = qx::rt::kSceneFileName, summaryFile;
    bool textures = false;
    // Options with a value are accepted only when another argument follows, and the nested
    // conditional picks the string that argument is stored in. For "--data x --textures", i moves
    // onto x inside the assignment, so the loop next sees --textures.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--textures") {
            textures = true;
        } else if (i + 1 < argc && (arg == "--data" || arg == "--scene" || arg == "--summary")) {
            (arg == "--data" ? folder : arg == "--scene" ? scene : summaryFile) = argv[++i];
        } else {
            // An unknown or incomplete option clears a folder read earlier, so the single empty
            // check below covers both a missing --data and a bad command line.
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr,
                     "usage: %s --data <scene folder> [--scene <file>] [--textures] [--summary <file>]\n",
                     argv[0]);
        return 2;
    }

    zo::JsonValue summary;
    // Starts as failure: an exception from run or Summary skips the assignment below and leaves 1.
    int status = 1;
    {
        // The inner block destroys the loader before the summary is delivered, so everything
        // Summary needs from the handler is read while load is alive.
        qx::rt::SceneLoad load(folder, textures);
        try {
            const unsigned result = load.run(scene.c_str());
            summary = Summary(load.handler(), result);
            status = result == 0 ? 0 : 1;
        } catch (const std::exception& e) {
            summary = zo::JsonValue::object();
            summary["error"] = e.what();
        }
    }

    return tools::deliverSummary(summary, summaryFile, "sceneload", status);
}
