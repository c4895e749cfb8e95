// The ray-tracing test's scene gathering: the collection over small scenes
// built from the engine's own scene objects (one table of rooms, sky meshes
// and actors with the ranges they must give), the skinning inputs, and the
// animation of the korrad scene of the data build (a writable copy loaded as
// the test loads it) against the generator's camera path and pose; the
// scene load's engine globals, set while it lives and given back after a
// load that succeeded, stopped, threw or never ran.

#include <korrad_scene.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <ocl_pathtracer/scene/raytrace_scene.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_room.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A geometry is wanted by triangle count alone. Because skinned defaults to false, a table row
// such as {"meshes/hat", 2} describes a rigid mesh.
struct MeshDef {
    std::string name;
    std::uint32_t triangles;
    bool skinned = false;
};
struct ActorDef {
    std::string name;
    std::vector<MeshDef> meshes;
};
struct Range {
    std::uint32_t first, count;
    // Lets EXPECT_EQ compare whole vectors of ranges, so order and length count as well as the
    // numbers.
    bool operator==(const Range& o) const { return first == o.first && count == o.count; }
};
// The ranges one actor's descriptor must hold, in the order in which its meshes are collected. Two
// empty lists still demand a descriptor, while an actor without one has no entry in the case at
// all.
struct ActorRanges {
    std::vector<Range> skinned, rigid;
};

// A geometry of n triangles over 3n vertices with normals; skinned ones
// bind vertex v to joint v % joints with weight 1.
RHX::Mesh3* Geometry(RHX::SceneHandler& h, const MeshDef& def, int joints = 2)
{
    // The handler's geometry list gets the mesh as well as the node that will point at it, as in a
    // scene where nodes refer to shared geometries.
    auto* g = new RHX::Mesh3(def.name.c_str());
    h.m_geometries.push_back(g);
    // Vertex v lies at (v, v % 3, 0), so triangle 0 gets (0, 0, 0), (1, 1, 0) and (2, 2, 0). The
    // tests on these meshes look at counts, indices and matrices, so the shape does not matter.
    for (std::uint32_t v = 0; v < 3 * def.triangles; ++v) {
        g->m_vertexVectors[0].emplace_back(float(v), float(v % 3), 0.0f);
        g->m_vertexVectors[1].emplace_back(0.0f, 0.0f, 1.0f);
        // Indices have 16 bits, which limits a mesh here to 21845 triangles (65535 vertices); more
        // would wrap round. The largest in the tables has 64.
        g->m_indices[0].push_back(std::uint16_t(v));
        if (def.skinned) {
            g->m_jointWeights.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
            // Joint indices are a flat list of four per vertex, while the weights are one vector
            // per vertex, so both must grow together. With two joints, vertices 0, 1 and 2 bind to
            // joints 0, 1 and 0.
            g->m_jointIndices.insert(g->m_jointIndices.end(), {std::uint8_t(v % joints), 0, 0, 0});
        }
    }
    return g;
}

RHX::Mesh* MeshNode(RHX::SceneHandler& h, const MeshDef& def, RHX::Node* parent, RHX::Object* owner)
{
    // The owner matters for actors: AddActor does not fill m_meshes itself, yet tests later reach
    // these nodes as m_meshes[0]. Room and sky meshes have neither parent nor owner, and their
    // callers put them in the handler's lists.
    auto* node = new RHX::Mesh(def.name + "_node", parent, owner);
    node->m_mesh = Geometry(h, def);
    return node;
}

void AddRoom(RHX::SceneHandler& h, const std::vector<MeshDef>& meshes)
{
    // The name takes the list's size before the push, so the first room is xRoom_0.
    auto* room = new RHX::XRoom("xRoom_" + std::to_string(h.m_rooms.size()));
    h.m_rooms.push_back(room);
    for (const MeshDef& def : meshes)
        room->m_meshes.push_back(MeshNode(h, def, nullptr, nullptr));
}

RHX::Actor* AddActor(RHX::SceneHandler& h, const ActorDef& def)
{
    auto* actor = new RHX::Actor(def.name, true);
    h.m_actors.push_back(actor);
    // The mesh nodes hang below this root, so a translation of the root moves each of them; the
    // decal actor test depends on that.
    actor->m_root = new RHX::Node(def.name + "_root", RHX::NODE, nullptr, actor);
    for (const MeshDef& mesh : def.meshes)
        MeshNode(h, mesh, actor->m_root, actor);
    return actor;
}

struct CollectionCase {
    const char* what;
    std::vector<std::vector<MeshDef>> rooms;
    std::vector<std::uint32_t> sky;
    std::vector<ActorDef> actors;
    // In triangles, like the ranges below. A case states just what its own meshes add, so the
    // table does not depend on the scenery's size.
    std::uint32_t staticAdded;       // above the scenery's triangles
    std::vector<ActorRanges> ranges; // relative to the first dynamic triangle
};

// The scenery is not among the handler's objects, yet the collection counts it, so each expected
// static count starts from this number.
const std::uint32_t S = qx::rt::kStaticSceneryTriangles;

TEST(RaytraceScene, CollectionCountsTheStaticMeshesAndTilesTheActorsMeshes)
{
    const MeshDef wall{"meshes/wall", 2};
    // The skipping case uses powers of two so that a wrong sum shows which mesh was miscounted: 1
    // + 32 + 64 = 97 is counted, and 4, 8 and 16 are left out. For the sky, {7, 3, 5} gives 3 + 5
    // = 8. In the last case the cabin takes triangle 0, the walker's skinned body and arm take 1
    // to 4 and 5 to 7, and its rigid hat and cane follow at 8 and 10, although the hat stands
    // before the arm in the actor.
    const CollectionCase cases[] = {
        {"no actors", {{wall}}, {5}, {}, 2, {}},
        {"names inside longer names are skipped, case-sensitively",
         {{{"meshes/floor_decal01", 4}, {"meshes/x_vollight1_cone", 8}, {"meshes/vollight2Shape", 16}},
          {{"meshes/Decal", 1}, {"meshes/Vollight1", 32}, {"meshes/vollight2", 64}}},
         {},
         {},
         97,
         {}},
        {"the first sky mesh is never counted", {}, {7, 3, 5}, {}, 8, {}},
        {"a single sky mesh adds nothing", {{wall}}, {7}, {}, 2, {}},
        {"a decal actor gets no descriptor",
         {},
         {},
         {{"xActor_decals", {{"meshes/oil", 3}}}, {"xActor_lift", {{"meshes/cabin", 2}}}},
         0,
         {{{}, {{0, 2}}}}},
        {"rigid-only and mesh-less actors",
         {{wall}},
         {},
         {{"xActor_lift", {{"meshes/cabin", 2}, {"meshes/arm", 3}}}, {"xActor_empty", {}}},
         2,
         {{{}, {{0, 2}, {2, 3}}}, {{}, {}}}},
        {"skinned meshes take the lower ranges of their actor",
         {},
         {},
         {{"xActor_lift", {{"meshes/cabin", 1}}},
          {"xActor_walker",
           {{"meshes/body", 4, true}, {"meshes/hat", 2}, {"meshes/arm", 3, true}, {"meshes/cane", 1}}}},
         0,
         {{{}, {{0, 1}}}, {{{1, 4}, {5, 3}}, {{8, 2}, {10, 1}}}}},
    };
    for (const CollectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        qx::CLRHXSceneHandler h;
        for (const std::vector<MeshDef>& room : c.rooms)
            AddRoom(h, room);
        for (std::uint32_t n : c.sky)
            h.m_skyMeshes.push_back(MeshNode(h, {"meshes/sky", n}, nullptr, nullptr));
        for (const ActorDef& actor : c.actors)
            AddActor(h, actor);

        RaytraceSceneData scene;
        scene.dynamicTriangleCount = 99; // stale counts are replaced
        qx::rt::collectSceneObjects(h, scene);

        EXPECT_EQ(S + c.staticAdded, scene.staticTriangleCount);
        // Dynamic triangles follow the static ones without a gap, which is what lets the table
        // give ranges relative to this point.
        EXPECT_EQ(scene.staticTriangleCount, scene.firstDynamicTriangle);
        // Fatal, because the loop below indexes actorDescs with the table's positions.
        ASSERT_EQ(c.ranges.size(), scene.actorDescs.size());
        // Totals are summed again from the descriptors and then compared with the scene's own
        // counters. The last case must come to 2 skinned meshes with 7 triangles and 3 rigid ones
        // with 4, 11 in all.
        std::uint32_t skinnedMeshes = 0, rigidMeshes = 0, skinnedTriangles = 0, rigidTriangles = 0;
        for (std::size_t a = 0; a < c.ranges.size(); ++a) {
            std::vector<Range> skinned, rigid;
            for (const RHXMeshDesc& d : scene.actorDescs[a].skinnedMeshes) {
                skinned.push_back({d.firstTriangle - scene.firstDynamicTriangle, d.triangleCount});
                // Goes through the descriptor's mesh pointer, so a right count attached to the
                // wrong mesh is noticed too.
                EXPECT_EQ(d.triangleCount, d.mesh->m_mesh->m_indices[0].size() / 3);
                skinnedTriangles += d.triangleCount;
            }
            for (const RHXMeshDesc& d : scene.actorDescs[a].rigidMeshes) {
                rigid.push_back({d.firstTriangle - scene.firstDynamicTriangle, d.triangleCount});
                rigidTriangles += d.triangleCount;
            }
            EXPECT_EQ(c.ranges[a].skinned, skinned) << "actor " << a;
            EXPECT_EQ(c.ranges[a].rigid, rigid) << "actor " << a;
            skinnedMeshes += std::uint32_t(skinned.size());
            rigidMeshes += std::uint32_t(rigid.size());
        }
        EXPECT_EQ(skinnedMeshes, scene.skinnedMeshCount);
        EXPECT_EQ(rigidMeshes, scene.rigidMeshCount);
        EXPECT_EQ(skinnedTriangles, scene.skinnedTriangleCount);
        EXPECT_EQ(rigidTriangles, scene.rigidTriangleCount);
        EXPECT_EQ(skinnedTriangles + rigidTriangles, scene.dynamicTriangleCount);
    }
}

TEST(RaytraceScene, WithoutActorsEveryArrayIsEmpty)
{
    qx::CLRHXSceneHandler h;
    AddRoom(h, {{"meshes/wall", 2}});
    qx::rt::RaytraceSceneGeometry geometry;
    geometry.prepare(h);
    // The wall's two triangles still count as static, so the dynamic range starts behind them
    // although it is empty.
    EXPECT_EQ(S + 2, geometry.sceneData().firstDynamicTriangle);
    EXPECT_EQ(0u, geometry.dynamicTriangleCount());
    EXPECT_TRUE(geometry.skinWeights().empty());
    EXPECT_EQ(0u, geometry.skinnedCornerCount());
    EXPECT_EQ(0u, geometry.jointMatrixCount());
    geometry.animateScene(1000); // nothing to gather
}

TEST(RaytraceScene, SkinningInputsAreUnindexedWithJointsOffsetBy32PerSkinnedMesh)
{
    qx::CLRHXSceneHandler h;
    // Two skinned meshes of two joints each in two actors, a rigid mesh
    // between them that adds no skinning input.
    AddActor(h, {"xActor_a", {{"meshes/a", 1, true}, {"meshes/r", 1}}});
    RHX::Actor* b = AddActor(h, {"xActor_b", {{"meshes/b", 2, true}}});
    // Mesh b's triangles reuse vertex 1 of the first triangle: corners map
    // through the index list.
    RHX::Mesh3* g = static_cast<RHX::Mesh*>(b->m_meshes[0])->m_mesh;
    // Has to happen before prepare(), which gathers corners from this list. The length stays at
    // six, so the mesh still has two triangles.
    g->m_indices[0] = {0, 1, 2, 1, 1, 0};

    qx::rt::RaytraceSceneGeometry geometry;
    geometry.prepare(h);

    // Three corners of mesh a and six of mesh b; the rigid mesh's three are not counted.
    ASSERT_EQ(9u, geometry.skinnedCornerCount());
    EXPECT_EQ(64u, geometry.jointMatrixCount()); // 32 each, whatever a mesh uses
    // The first three are mesh a's joints 0, 1, 0. Mesh b's indices 0, 1, 2, 1, 1, 0 select joints
    // 0, 1, 0, 1, 1, 0, and its block starts at 32, which gives 32, 33, 32, 33, 33, 32.
    const std::vector<std::uint32_t> firstJoints = {0, 1, 0, 32, 33, 32, 33, 33, 32};
    for (std::uint32_t i = 0; i < 9; ++i) {
        const UInt4& j = geometry.vertexJoints()[i];
        EXPECT_EQ(firstJoints[i], j.x) << "corner " << i;
        // A slot with weight 0 is offset as well: its joint 0 becomes 32 for mesh b, so it still
        // points into the mesh's own block.
        EXPECT_EQ(i < 3 ? 0u : 32u, j.y) << "corner " << i;
        EXPECT_EQ(1.0f, geometry.vertexWeights()[i].x);
        EXPECT_EQ(0.0f, geometry.vertexWeights()[i].w);
    }
    EXPECT_EQ(geometry.skinWeights().size(), geometry.skinJoints().size());
}

TEST(RaytraceScene, ADecalActorIsAnimatedThoughItHasNoDescriptor)
{
    qx::CLRHXSceneHandler h;
    RHX::Actor* decals = AddActor(h, {"xActor_decals", {{"meshes/oil", 1}}});
    // Set on the local matrix before the animation, which has to carry it into the world matrices.
    // Elements 12 to 14 hold a matrix's translation.
    decals->m_root->m_localMatrix.Translate(RHX::Vector3D(5.0f, 0.0f, 0.0f));
    qx::rt::RaytraceSceneGeometry geometry;
    geometry.prepare(h);
    ASSERT_TRUE(geometry.sceneData().actorDescs.empty());
    geometry.animateScene(0);
    EXPECT_EQ(5.0f, decals->m_root->m_worldMatrix[12]);
    // The mesh has no translation of its own; the 5 comes from its parent, the root.
    EXPECT_EQ(5.0f, decals->m_meshes[0]->m_worldMatrix[12]);
}

// The korrad scene of the data build, copied and loaded.
class RaytraceSceneKorrad : public ::testing::Test {
protected:
    RaytraceSceneKorrad() : copy_("raytrace_scene")
    {
        std::filesystem::copy(KORRAD_SCENE_DIR, copy_.path(), std::filesystem::copy_options::recursive);
        // Constructing the load does not read the scene; a test calls run() itself and checks its
        // result.
        load_.reset(new qx::rt::SceneLoad(copy_.path()));
    }
    // Declared before load_ and so destroyed after it: the folder still exists while the load is
    // being taken down.
    qcltest::TempDir copy_;
    std::unique_ptr<qx::rt::SceneLoad> load_;
};

void ExpectNear(const float* expected, const float* actual, const std::string& what)
{
    // Both pointers must lead to 16 floats. The tolerance is absolute for each element.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(expected[k], actual[k], 1e-4) << what << " element " << k;
}

TEST_F(RaytraceSceneKorrad, AnimationPosesTheSceneAtTheMultipliedTime)
{
    ASSERT_EQ(0u, load_->run());
    qx::CLRHXSceneHandler& h = load_->handler();
    qx::rt::RaytraceSceneGeometry geometry;
    geometry.prepare(h);
    // Exactly one, because the joint check below reads the first descriptor's first skinned mesh
    // and takes its matrices from the start of the array.
    ASSERT_EQ(1u, geometry.sceneData().skinnedMeshCount);
    ASSERT_GE(geometry.rigidMeshCount(), 1u);
    const float aspect = 1024.0f / 576.0f;

    // Every row hands the engine 26000 ms.
    const struct {
        float multiplier;
        std::uint32_t ms;
    } rows[] = {{1.0f, 26000}, {0.5f, 52000}, {2.0f, 13000}, {1.3f, 20000}};
    const std::uint32_t t = 26000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.multiplier);
        h.m_animationMultiplier = row.multiplier;
        ASSERT_EQ(t, qx::rt::sceneTime(h, row.ms));
        // The rows share one engine time, so without this step a call that did nothing would pass
        // on the pose left by the row before.
        geometry.animateScene(0); // another pose in between
        // Takes the unmultiplied time; the geometry applies the handler's multiplier itself.
        // Passing t here would multiply twice.
        geometry.animateScene(row.ms);

        const RHX::Mesh3& skinned = *geometry.sceneData().actorDescs[0].skinnedMeshes[0].mesh->m_mesh;
        ASSERT_EQ(korrad::SkinJoints().size(), skinned.m_joints.size());
        for (std::size_t k = 0; k < skinned.m_joints.size(); ++k) {
            const std::string& name = skinned.m_joints[k]->GetName();
            // The expectation comes from the generator's formulas at t, not from the engine's
            // joints, so an error in the engine's animation cannot hide on both sides.
            const RHX::Matrix4x4 expected = korrad::JointBase(name) * korrad::JointWorldAt(name, t);
            ExpectNear(expected.m, geometry.jointMatrices()[k].m, name);
        }
        // Runs on across the actors without a reset: rigid matrices are one per rigid mesh in the
        // descriptors' order.
        std::uint32_t r = 0;
        for (const RHXActorDesc& actor : geometry.sceneData().actorDescs) {
            for (const RHXMeshDesc& d : actor.rigidMeshes) {
                ExpectNear(d.mesh->m_worldMatrix.m, geometry.rigidMatrices()[r++].m, d.mesh->GetName());
            }
        }

        qx::math::RaytraceCamera camera;
        geometry.animateCamera(row.ms, aspect, camera);
        const korrad::CameraPose pose = korrad::CameraAt(korrad::ActiveCameraAt(t), t);
        const RHX::Matrix4x4 m = korrad::CameraMatrix(pose);
        qx::math::RaytraceCamera expected;
        // The camera looks along its own negative z axis: the target is the eye (elements 12 to
        // 14) minus the z axis (8 to 10), and up is the y axis (4 to 6). Points carry w = 1, the
        // direction w = 0.
        expected.lookAt({m[12], m[13], m[14], 1.0f}, {m[12] - m[8], m[13] - m[9], m[14] - m[10], 1.0f},
                        {m[4], m[5], m[6], 0.0f});
        expected.setPerspective(pose.fov, aspect, 1.0f, 100.0f);
        expected.update();
        EXPECT_NEAR(m[12], camera.eye().x, 1e-3);
        EXPECT_NEAR(m[13], camera.eye().y, 1e-3);
        EXPECT_NEAR(m[14], camera.eye().z, 1e-3);
        ExpectNear(expected.view.m, camera.view.m, "view");
        ExpectNear(expected.projection.m, camera.projection.m, "projection");
    }
}

// An engine system object that asks every load stage to stop, as the test's
// does once the test is cancelled.
class StoppingOS : public RHX::OSImpl {
public:
    StoppingOS() : RHX::OSImpl(qx::rt::SceneLoad::kOSTitle, RHX::OSRoots()) {}
    // A non-zero result asks the running stage to stop, and SceneLoad::run() must then return
    // non-zero too.
    int PollEvents(float) override { return kStopCode; }

private:
    static const int kStopCode = 24;
};

TEST(SceneLoad, SetsTheEngineGlobalsWhileItLivesAndGivesThemBackOnEveryPath)
{
    enum class Ends { Loaded, Stopped, Threw, NotRun };
    const struct {
        const char* what;
        bool scene;     // a copy of the korrad scene, else an empty folder
        bool stoppedOS; // the object stops every stage
        Ends ends;
    } cases[] = {
        {"a complete load", true, false, Ends::Loaded},
        {"a load stopped between stages", true, true, Ends::Stopped},
        {"a missing scene file", false, false, Ends::Threw},
        {"no load", true, false, Ends::NotRun},
    };
    // Puts a known object in place first, so that giving back can be told from clearing. Both
    // scopes outlive the loop, and each case must leave these same values behind.
    const RHX::GlobalsScope beforeOS(std::make_unique<RHX::OSImpl>("before", RHX::OSRoots()));
    const RHX::OS* const before = RHX::g_pOS;
    const RHX::GlobalsScope beforeFolders("/before/read", "/before/write");
    for (const auto& c : cases) {
        qcltest::TempDir folder("scene_load");
        if (c.scene)
            std::filesystem::copy(KORRAD_SCENE_DIR, folder.path(), std::filesystem::copy_options::recursive);
        {
            std::unique_ptr<RHX::OS> given;
            if (c.stoppedOS)
                given = std::make_unique<StoppingOS>();
            // Taken before the move below, after which given is empty; it also tells later which
            // of the two checks applies.
            const RHX::OS* const expectedOS = given.get();
            qx::rt::SceneLoad load(folder.path(), false, std::move(given));
            EXPECT_NE(before, RHX::g_pOS) << c.what;
            // An object that was handed in must become the global itself. Otherwise the load makes
            // its own, which can be recognised just by its title.
            if (expectedOS)
                EXPECT_EQ(expectedOS, RHX::g_pOS) << c.what;
            else
                EXPECT_STREQ(qx::rt::SceneLoad::kOSTitle, RHX::g_pOS->GetTitle()) << c.what;
            EXPECT_EQ(folder.path() + "/", RHX::File::GetDataPath()) << c.what;
            EXPECT_EQ(folder.path() + "/", RHX::File::GetRWDataPath()) << c.what;
            switch (c.ends) {
            case Ends::Loaded:
                EXPECT_EQ(0u, load.run()) << c.what;
                break;
            // The folder holds the whole scene, so the stop can come only from the system object.
            case Ends::Stopped:
                EXPECT_NE(0u, load.run()) << c.what;
                break;
            case Ends::Threw:
                EXPECT_THROW(load.run(), RHX::FileNotExistsException) << c.what;
                break;
            case Ends::NotRun:
                break;
            }
            // Checked after run() but inside the block: a stopped or throwing run must not give
            // the folders back early, since that belongs to the destructor.
            EXPECT_EQ(folder.path() + "/", RHX::File::GetDataPath()) << c.what;
        }
        // The block's end has destroyed the load, so the earlier object and folders must be back
        // whichever way the run ended. The folders read back with a closing slash that the scope's
        // arguments lack.
        EXPECT_EQ(before, RHX::g_pOS) << c.what;
        EXPECT_EQ("/before/read/", RHX::File::GetDataPath()) << c.what;
        EXPECT_EQ("/before/write/", RHX::File::GetRWDataPath()) << c.what;
    }
}

} // namespace
