// The rooms and cube-links files of a scene: the static mesh nodes with
// their rooms, sky and occluder lists, the room visibility matrix and the
// scene bounds, the version-4 instance groups, and the environment maps of
// mesh nodes. Rooms and linked nodes are found by name through maps, and a
// rooms file of more than kMaxRoomsLines lines, that names more than
// kMaxRooms rooms, or that holds a damaged line, is refused before anything
// of it is made (the visibility matrix grows with the rooms' square; a
// damaged line would drop its node and leave a scene that its baked data no
// longer match). Blank lines are no nodes.
#include <rhx/rhx_actor.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_room.h>
#include <rhx/rhx_scene.h>
#include "base/rhx_line_bounds.h"
#include "scene/rhx_scene_lines.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace RHX {

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

void FreeVisibility(std::uint8_t**& rows, std::size_t count)
{
    if (!rows)
        return;
    for (std::size_t row = 0; row < count; ++row)
        delete[] rows[row];
    delete[] rows;
    rows = nullptr;
}

} // namespace

bool SceneHandler::ReadSceneText(const std::string& name, std::size_t maxLines, std::string& text,
                                 std::string* resolved)
{
    std::string path;
    std::unique_ptr<AssetFile> file(OpenSceneFile(name, &path));
    if (!file)
        return false;
    if (resolved)
        *resolved = path;
    const char* bytes = file->GetBuffer();
    const std::int32_t length = file->Length();
    text.assign(bytes && length > 0 ? bytes : "", bytes && length > 0 ? std::size_t(length) : 0);
    if (!SceneLinesWithin(text, maxLines))
        throw std::runtime_error(File::GetDataPath() + path + ": more than " + std::to_string(maxLines) +
                                 " lines");
    return true;
}

unsigned SceneHandler::LoadRooms()
{
    std::string text;
    std::string path;
    const EngineLogLimit logLimit("rooms.txt", kMaxReaderLogLines);
    const bool opened = ReadSceneText("rooms.txt", kMaxRoomsLines, text, &path);
    const std::size_t roomsBefore = m_rooms.size();
    LineTally damaged;
    const std::vector<RoomLine> lines = ParseRoomsFile(text, m_version >= 4, &damaged);
    if (!damaged.Empty())
        throw std::runtime_error(File::GetDataPath() + path + ": " +
                                 (damaged.Count() == 1 ? "line " : "lines ") + damaged.Text() +
                                 (damaged.Count() == 1 ? " is" : " are") +
                                 " damaged: a node has 20 or 21 fields, from the fifth 16 finite numbers");
    // Every room name, the file's new ones without their room until a line
    // places a node in it.
    std::unordered_map<std::string, XRoom*> roomNamed;
    for (XRoom* room : m_rooms)
        roomNamed.emplace(room->GetName(), room);
    for (const RoomLine& line : lines) {
        if (Contains(line.room, "xRoom") && roomNamed.emplace(line.room, nullptr).second &&
            roomNamed.size() > kMaxRooms)
            throw std::runtime_error(File::GetDataPath() + path + ": more than " + std::to_string(kMaxRooms) +
                                     " rooms");
    }
    for (const RoomLine& line : lines) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        std::unique_ptr<Mesh> node(new Mesh(line.node, nullptr, nullptr));
        node->m_localMatrix = line.local;
        if (m_version >= 4)
            node->m_flags = line.flags;
        node->m_meshes[0] = LoadMesh(line.geometry, nullptr, nullptr, false);
        node->m_meshes[1] = LoadMesh("lod/" + line.geometry, nullptr, nullptr, false);
        node->m_mesh = node->m_meshes[0];
        Material* material = GetMaterial(line.material.c_str());
        node->SetMaterials(material, material);
        if (!material || material->GetName() != line.material)
            EngineLog("!!!error: material not found for %s\n", line.geometry.c_str());
        if (!node->m_mesh) {
            // A node without geometry would reach callers that draw it.
            EngineLog("!!!error: a model is referencing a mesh file that is not found (pls check /meshes "
                      "dir): %s\n",
                      line.geometry.c_str());
            continue;
        }
        node->m_mesh->m_textureScale = material ? material->texture_uv_scale[0] : Vector3D();

        if (material && material->is_occluder) {
            node->m_worldMatrix = node->m_localMatrix;
            node->UpdateWorldBounds();
            m_occluders.push_back(node.release());
        } else if (Contains(line.room, "xRoom")) {
            XRoom*& room = roomNamed[line.room];
            if (!room) {
                room = new XRoom(line.room);
                m_rooms.push_back(room);
                room->m_index = std::int32_t(m_rooms.size() - 1);
            }
            Mesh* placed = node.release();
            placed->m_room = room;
            placed->m_owner = room;
            placed->m_worldMatrix = placed->m_localMatrix;
            placed->m_prevWorldMatrix = placed->m_localMatrix;
            placed->UpdateWorldBounds();
            room->m_meshes.push_back(placed);
            room->m_box.Merge(placed->m_box);
            m_sceneBounds.Merge(room->m_box);
        } else if (Contains(line.room, "xSky")) {
            m_skyMeshes.push_back(node.release());
        }
        // Any other room name places the node nowhere: it is freed here,
        // its geometry and material stay in the handler's lists.
    }

    if (opened) {
        FreeVisibility(m_roomVisibility, roomsBefore);
        m_roomVisibility = new std::uint8_t*[m_rooms.size()];
        for (std::size_t row = 0; row < m_rooms.size(); ++row) {
            m_roomVisibility[row] = new std::uint8_t[m_rooms.size()]();
            m_roomVisibility[row][row] = 1;
        }
    }
    if (m_version == 4) {
        for (XRoom* room : m_rooms) {
            for (Mesh* node : room->m_meshes)
                AddToInstanceGroup(node);
        }
    }
    return 0;
}

unsigned SceneHandler::LoadCubeLinks()
{
    std::string text;
    if (!ReadSceneText("cubelinks.txt", kMaxCubeLinksLines, text))
        return 0;
    const EngineLogLimit logLimit("cubelinks.txt", kMaxReaderLogLines);
    const std::vector<CubeLinkLine> lines = ParseCubeLinksFile(text);
    // The first node of each name in the search order: the rooms' mesh
    // nodes (each with what hangs below it), then the actors' trees.
    std::unordered_map<std::string, Node*> nodeNamed;
    const auto index = [&](Node* top) {
        VisitPreOrder(top, [&](Node* n) {
            nodeNamed.emplace(n->GetName(), n);
            return true;
        });
    };
    if (!lines.empty()) {
        for (XRoom* room : m_rooms)
            for (Mesh* mesh : room->m_meshes)
                index(mesh);
        for (Actor* actor : m_actors)
            if (actor->m_root)
                index(actor->m_root);
    }
    for (const CubeLinkLine& line : lines) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        const auto named = nodeNamed.find(line.node);
        Node* found = named == nodeNamed.end() ? nullptr : named->second;
        if (!found || found->GetType() != MESH)
            continue;
        for (std::size_t e = m_envMaps.size(); e-- > 0;) {
            if (m_envMaps[e].name == line.envMap) {
                static_cast<Mesh*>(found)->m_envMapIndex = std::int32_t(e);
                break;
            }
        }
    }
    return 0;
}

void SceneHandler::AddToInstanceGroup(Mesh* node)
{
    RHX::AddToInstanceGroup(m_instanceOwners, node);
}

} // namespace RHX
