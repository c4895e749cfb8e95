// The actors file of a scene: actors with their node trees, mesh nodes,
// lights and emitters, and the finishing of an actor once its lines end.
// Parents are found through a name index of the current actor's tree, and a
// node line that would sit deeper than kMaxNodeDepth below its actor's root
// is dropped (with every line below it) and counted in one log line. A stop
// of the OS object ends the reading; the actor being read keeps what it has.
#include <rhx/rhx_actor.h>
#include "world/rhx_actor_meshes.h"
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>
#include "scene/rhx_scene_lines.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace RHX {

namespace {

// The actor whose lines are being read, its pending mesh lines and the
// nodes created for it outside its tree.
struct PendingActor {
    Actor* actor = nullptr;
    std::vector<MeshToActorRef> records;
    std::vector<Node*> outside;
};

// The first node of each name in pre-order over the tree under one root:
// what Node::FindNode from the root answers, without a walk per line. The
// tree only grows by new last children while the actor's lines are read, so
// children of one parent are ordered by when the index met them.
class NodeNameIndex {
public:
    // Forgets everything, then indexes root's tree (none for null).
    void Reset(Node* root)
    {
        m_first.clear();
        m_order.clear();
        if (root)
            Add(root);
    }
    Node* Find(const std::string& name) const
    {
        auto it = m_first.find(name);
        return it == m_first.end() ? nullptr : it->second;
    }
    // Indexes node (just made the last child of an indexed node, or the
    // root) and what it holds, by their current names.
    void Add(Node* node)
    {
        VisitPreOrder(node, [&](Node* n) {
            m_order[n] = m_next++;
            auto placed = m_first.emplace(n->m_name, n);
            if (!placed.second && Precedes(n, placed.first->second))
                placed.first->second = n;
            return true;
        });
    }

private:
    // Whether a comes before b in pre-order (two nodes of the tree).
    bool Precedes(const Node* a, const Node* b)
    {
        PathFromRoot(a, m_pathA);
        PathFromRoot(b, m_pathB);
        std::size_t i = 0;
        while (i < m_pathA.size() && i < m_pathB.size() && m_pathA[i] == m_pathB[i])
            ++i;
        if (i == m_pathA.size())
            return true; // a is above b
        if (i == m_pathB.size())
            return false;
        return m_order[m_pathA[i]] < m_order[m_pathB[i]]; // siblings
    }
    static void PathFromRoot(const Node* node, std::vector<const Node*>& path)
    {
        path.clear();
        for (const Node* n = node; n; n = n->m_parent)
            path.push_back(n);
        std::reverse(path.begin(), path.end());
    }

    std::unordered_map<std::string, Node*> m_first;
    std::unordered_map<const Node*, std::uint64_t> m_order;
    std::uint64_t m_next = 0;
    std::vector<const Node*> m_pathA, m_pathB;
};

// Frees the nodes of actor that ended in no tree (a missing parent, a
// replaced root): nothing else owns them.
void FreeOutside(Actor* actor, std::vector<Node*>& outside)
{
    for (Node* node : outside) {
        if (node != actor->m_root && !node->m_parent)
            delete node;
    }
    outside.clear();
}

// Frees an actor that is not kept, with its tree and its nodes outside it.
void DropActor(Actor* actor, std::vector<Node*>& outside, Actor*& crosshair)
{
    FreeOutside(actor, outside);
    if (crosshair == actor)
        crosshair = nullptr;
    delete actor;
}

bool IsMeshKind(ActorFileLine::Kind kind)
{
    return kind == ActorFileLine::kMesh || kind == ActorFileLine::kSkinnedMesh ||
           kind == ActorFileLine::kBezierMesh;
}

} // namespace

unsigned SceneHandler::LoadActors()
{
    std::string text;
    if (!ReadSceneText("actors.txt", kMaxActorsLines, text))
        return 0;
    PendingActor current;
    NodeNameIndex index;
    // Names of dropped lines: a line under one of them is deeper still.
    std::unordered_set<std::string> tooDeep;
    // The stop code of the OS object, once it asks to stop.
    unsigned stop = 0;
    auto finish = [&] {
        Actor* actor = current.actor;
        current.actor = nullptr;
        index.Reset(nullptr);
        tooDeep.clear();
        if (actor) {
            stop = FinishActorMeshes(actor, current.records, current.outside, stop);
        }
    };
    std::size_t homeless = 0;
    std::size_t deep = 0;

    const auto readLines = [&] {
        for (const ActorFileLine& line : ParseActorsFile(text, m_version >= 4)) {
            if (!stop)
                stop = unsigned(EnginePoll());
            if (stop)
                break;
            if (line.actor) {
                finish();
                current.actor = new Actor(line.name, true);
                Actor* actor = current.actor;
                if (m_version >= 4)
                    actor->m_number = line.number;
                ApplyActorNameRules(*actor);
                LoadTrack(actor->m_shaderTrack, line.name + "_shader_track");
                if (line.name.find("crosshair") != std::string::npos)
                    m_crosshairActor = actor;
                continue;
            }
            if (!current.actor) {
                // A node line needs an actor to own it.
                ++homeless;
                continue;
            }
            Actor* actor = current.actor;
            Node* parent = actor->m_root ? index.Find(line.parent) : nullptr;
            const bool isRoot = line.parent == actor->GetName();
            if (!isRoot && ((parent && parent->Depth() >= kMaxNodeDepth) ||
                            (!parent && tooDeep.count(line.parent) > 0))) {
                tooDeep.insert(line.name);
                ++deep;
                continue;
            }
            Node* object = nullptr;
            if (IsMeshKind(line.kind)) {
                MeshToActorRef record;
                record.parent = parent;
                record.mesh = new Mesh(line.file, parent, actor);
                record.fileName = line.file;
                record.material = line.material;
                record.bezier = line.kind == ActorFileLine::kBezierMesh;
                current.records.push_back(record);
                object = record.mesh;
            } else if (line.kind == ActorFileLine::kLight) {
                object = LoadLight(line.file, parent, actor);
            } else if (line.kind == ActorFileLine::kEmitter) {
                object = LoadEmitter(line.file, parent, actor);
            }
            if (!object) {
                object = new Node(line.name, NODE, parent, actor);
                if (!parent && !isRoot)
                    EngineLog("!!!error: Memory Leak! parent %s for joint %s doesn't exist.",
                              line.parent.c_str(), line.name.c_str());
            }
            if (isRoot) {
                if (actor->m_root) {
                    EngineLog("!!!error: multiple root joints of %s - %s\n", actor->GetName().c_str(),
                              line.name.c_str());
                    current.outside.push_back(actor->m_root);
                }
                // A root hangs under nothing, so that no other tree frees it.
                if (object->m_parent)
                    object->m_parent->RemoveChild(object);
                actor->m_root = object;
            } else if (!object->m_parent) {
                current.outside.push_back(object);
            }
            object->m_name = line.name;
            if (isRoot)
                index.Reset(object);
            else if (object->m_parent)
                index.Add(object);
            object->m_localMatrix = line.local;
            object->m_baseMatrix = line.base;
            LoadTrack(object->m_positionTrack, line.name + "_position_track");
            LoadTrack(object->m_orientationTrack, line.name + "_orientation_track");
            LoadTrack(object->m_visibilityTrack, line.name + "_visibility_track");
            LoadTrack(object->m_alphaTrack, line.name + "_alpha_track");
        }
    };
    // A file layer failure (a track, light or mesh named outside what the
    // file system takes) ends the load; the actor being read is not kept.
    try {
        const EngineLogLimit logLimit("actors.txt", kMaxReaderLogLines);
        readLines();
        finish();
    } catch (...) {
        if (Actor* actor = current.actor) {
            current.actor = nullptr;
            DropActor(actor, current.outside, m_crosshairActor);
        }
        throw;
    }
    if (homeless > 0)
        EngineLog("!!!error: %zu node lines before the first actor line skipped", homeless);
    if (deep > 0)
        EngineLog(
            "!!!error: actors.txt: %zu node lines deeper than %zu levels below their actor's root skipped",
            deep, kMaxNodeDepth);
    return stop;
}

unsigned SceneHandler::FinishActorMeshes(Actor* actor, std::vector<MeshToActorRef>& records,
                                         std::vector<Node*>& outside, unsigned stop)
{
    try {
        for (MeshToActorRef& record : records) {
            if (!stop)
                stop = unsigned(EnginePoll());
            Mesh* node = record.mesh;
            if (stop) {
                // The load ends: the remaining nodes get no geometry.
                actor->RemoveNode(node);
                continue;
            }
            node->m_meshes[0] = LoadMesh(record.fileName, record.parent, actor, record.bezier);
            node->m_meshes[1] = LoadMesh("lod/" + record.fileName, record.parent, actor, record.bezier);
            node->m_mesh = node->m_meshes[0];
            node->m_fileName = record.fileName;
            Material* material = GetMaterial(record.material.c_str());
            node->SetMaterials(material, actor->m_shaderTrack ? GetMaterial((record.material + "2").c_str())
                                                              : material);
            if (!node->m_mesh) {
                // Without geometry the node only carries its children's transforms.
                actor->RemoveNode(node);
                continue;
            }
            if (!node->m_mesh->m_jointIndices.empty()) {
                if (m_jointsPerBatch < std::uint32_t(Mesh3::kMaxJoints))
                    outside.erase(std::remove(outside.begin(), outside.end(), node), outside.end());
                FitSkinnedMeshToBudget(node, record.parent, *actor, m_jointsPerBatch, *GetMeshFactory(),
                                       m_geometries);
            }
        }
    } catch (...) {
        // A file layer failure ends the load: the actor is not kept.
        records.clear();
        DropActor(actor, outside, m_crosshairActor);
        throw;
    }
    records.clear();
    if (actor->m_root) {
        FreeOutside(actor, outside);
        m_actors.push_back(actor);
        actor->InitSootEmitters(m_dataPath.c_str());
    } else {
        DropActor(actor, outside, m_crosshairActor);
    }
    return stop;
}

} // namespace RHX
