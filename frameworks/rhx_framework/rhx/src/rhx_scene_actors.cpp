// The actors file of a scene: actors with their node trees, mesh nodes,
// lights and emitters, and the finishing of an actor once its lines end.
#include "rhx_actor.h"
#include "rhx_actor_meshes.h"
#include "rhx_emitter.h"
#include "rhx_mesh.h"
#include "rhx_os.h"
#include "rhx_scene.h"
#include "rhx_scene_lines.h"

#include <algorithm>

namespace RHX {

namespace {

// The actor whose lines are being read, its pending mesh lines and the
// nodes created for it outside its tree.
struct PendingActor {
    Actor* actor = nullptr;
    std::vector<MeshToActorRef> records;
    std::vector<Node*> outside;
};

bool IsMeshKind(ActorFileLine::Kind kind)
{
    return kind == ActorFileLine::kMesh || kind == ActorFileLine::kSkinnedMesh ||
           kind == ActorFileLine::kBezierMesh;
}

} // namespace

unsigned SceneHandler::LoadActors()
{
    std::string text;
    if (!ReadSceneText("actors.txt", text))
        return 0;
    PendingActor current;
    auto finish = [&] {
        if (current.actor)
            FinishActorMeshes(current.actor, current.records, current.outside);
        current.actor = nullptr;
    };
    std::size_t homeless = 0;

    for (const ActorFileLine& line : ParseActorsFile(text, m_version >= 4)) {
        if (g_pOS && g_pOS->PollEvents(0.0f) != 0)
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
        Node* parent = actor->m_root ? actor->m_root->FindNode(line.parent) : nullptr;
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
        const bool isRoot = line.parent == actor->GetName();
        if (!object) {
            object = new Node(line.name, NODE, parent, actor);
            if (!parent && !isRoot)
                EngineLog("!!!error: Memory Leak! parent %s for joint %s doesn't exist.", line.parent.c_str(),
                          line.name.c_str());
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
        object->m_localMatrix = line.local;
        object->m_baseMatrix = line.base;
        LoadTrack(object->m_positionTrack, line.name + "_position_track");
        LoadTrack(object->m_orientationTrack, line.name + "_orientation_track");
        LoadTrack(object->m_visibilityTrack, line.name + "_visibility_track");
        LoadTrack(object->m_alphaTrack, line.name + "_alpha_track");
    }
    finish();
    if (homeless > 0)
        EngineLog("!!!error: %zu node lines before the first actor line skipped", homeless);
    return 0;
}

void SceneHandler::FinishActorMeshes(Actor* actor, std::vector<MeshToActorRef>& records,
                                     std::vector<Node*>& outside)
{
    bool stopped = false;
    for (MeshToActorRef& record : records) {
        stopped = stopped || (g_pOS && g_pOS->PollEvents(0.0f) != 0);
        Mesh* node = record.mesh;
        if (stopped) {
            // The load ends: the remaining nodes get no geometry.
            actor->RemoveNode(node);
            continue;
        }
        node->m_meshes[0] = LoadMesh(record.fileName, record.parent, actor, record.bezier);
        node->m_meshes[1] = LoadMesh("lod/" + record.fileName, record.parent, actor, record.bezier);
        node->m_mesh = node->m_meshes[0];
        node->m_fileName = record.fileName;
        Material* material = GetMaterial(record.material.c_str());
        node->SetMaterials(material,
                           actor->m_shaderTrack ? GetMaterial((record.material + "2").c_str()) : material);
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
    records.clear();
    // Nodes that ended in no tree (a missing parent, a replaced root) are
    // owned by nothing else: free them while their actor still exists.
    for (Node* node : outside) {
        if (node != actor->m_root && !node->m_parent)
            delete node;
    }
    outside.clear();
    if (actor->m_root) {
        m_actors.push_back(actor);
        actor->InitSootEmitters(m_dataPath.c_str());
    } else {
        if (m_crosshairActor == actor)
            m_crosshairActor = nullptr;
        delete actor;
    }
}

} // namespace RHX
