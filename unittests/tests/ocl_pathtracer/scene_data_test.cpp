// The ray-tracing test's baked scene data on the host: the kd-tree's
// nearest hits against brute force, the index check refusing damaged files
// by name, and the generator and writer giving the same files on every run.

#include <qcltest/plugin_test_support.h>

#include <ocl_pathtracer/scenedata/kd_traversal.h>
#include <ocl_pathtracer/scenedata/scene_data_check.h>
#include <ocl_pathtracer/scenedata/scene_data_files.h>
#include <ocl_pathtracer/scenedata/static_scenery.h>

#include <qx/cl_modules/RTM_HostReference.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

using qx::math::Ray;
using qx::math::Vector4;
using qx::rt::Hit;
using rtscene::SceneArrays;

// Two dynamic triangles after the static ones.
rtscene::Geometry smallDynamics()
{
    rtscene::Geometry g;
    // The index check and writer tests count on exactly two triangles here: 400 static ones plus 2
    // give their total of 402, and 2 * 3 corners * 16 bytes give the size of dynamicVerts.dat.
    // Changing the loop's count breaks those numbers.
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            g.points.push_back(Vector4(float(t + k), float(k), 1.0f, 1.0f));
            g.normals.push_back(Vector4(0, 0, 1, 0));
            g.tangents.push_back(Vector4(1, 0, 0, 1));
            g.uvs.push_back({float(k), 0.0f});
        }
        g.matIds.push_back(2);
    }
    return g;
}

// The nearest hit over all static triangles, passing masked texels when
// mask is given.
Hit bruteForce(const Ray& ray, const SceneArrays& arrays, const rtscene::MaskData* mask)
{
    // Starts from the same no-hit record that the tests hand to the walk, so a ray that misses
    // everything ends with the same distance on both sides and can be compared without a special
    // case.
    Hit best = rtscene::noHit();
    for (uint32_t t = 0; t < arrays.staticTriangleCount; ++t) {
        float hit, u, v;
        // best.t goes in as the distance limit, and best is then replaced without comparing
        // distances, so the nearest hit depends on intersect refusing anything beyond that limit.
        // A hit on a masked texel leaves best as it was, so a triangle behind it can still be
        // found.
        if (qx::rtref::intersect(ray, arrays.triangles[t], best.t, hit, u, v) &&
            !(mask && rtscene::maskLetsThrough(*mask, int32_t(t), u, v)))
            best = Hit{hit, int32_t(t), u, v};
    }
    return best;
}

// Picks each axis evenly from the box widened by margin on both sides. With lo -10, hi 10 and
// margin 5 the value is -15 + 30 * f, so it runs from -15 to 15 and can fall inside the box as
// well as outside. A margin of 0 keeps the point in the box.
Vector4 randomIn(std::mt19937& random, const qx::rt::KdBox& box, float margin)
{
    std::uniform_real_distribution<float> f(0.0f, 1.0f);
    Vector4 p(0, 0, 0, 1);
    // The pointers let the loop reach x, y and z by the same axis number that indexes box.lo and
    // box.hi.
    float* c[3] = {&p.x, &p.y, &p.z};
    for (int a = 0; a < 3; ++a)
        *c[a] = box.lo[a] - margin + (box.hi[a] - box.lo[a] + 2 * margin) * f(random);
    return p;
}

// A soup of random triangles with some lying in axis planes through the
// box's middle, where the build likes to split.
SceneArrays soup(std::mt19937& random)
{
    rtscene::Geometry g;
    std::uniform_real_distribution<float> at(-10.0f, 10.0f), size(-2.0f, 2.0f);
    for (int t = 0; t < 600; ++t) {
        const Vector4 centre(at(random), at(random), at(random), 1.0f);
        for (int k = 0; k < 3; ++k) {
            Vector4 p(centre.x + size(random), centre.y + size(random), centre.z + size(random), 1.0f);
            // Applied to all three corners, so the whole triangle is flat in the plane and not
            // just touching it. Of the 600 triangles, 60 lie in x = 0 and another 60 in y = 0.
            if (t % 10 == 0)
                p.x = 0.0f;
            if (t % 10 == 1)
                p.y = 0.0f;
            g.points.push_back(p);
            g.normals.push_back(Vector4(0, 0, 1, 0));
            g.tangents.push_back(Vector4(1, 0, 0, 1));
            g.uvs.push_back({0.0f, 0.0f});
        }
        g.matIds.push_back(0);
    }
    rtscene::Surfaces surfaces;
    // Each soup triangle uses material 0, and the index check also looks at materials and sky
    // faces, so the soup needs valid surfaces although only its triangles matter to the rays.
    rtscene::addSceneryMaterials(surfaces);
    rtscene::setSkyFaces(surfaces, 2);
    return rtscene::bakeSceneArrays(g, rtscene::Geometry(), surfaces);
}

// 10,000 rays per set, half from inside the tree's box and half from
// outside, with and without the masks: the walk's triangle is brute
// force's, or both hit at the same distance (an edge shared by two).
TEST(OclPathtracerSceneData, KdTreeHitsEqualBruteForce)
{
    // The fixed seed repeats the same rays on every run of a build, so the ray number in a failure
    // message can be traced again. The soup draws from this generator before the first ray does,
    // so changing the soup changes the rays of both sets.
    std::mt19937 random(4711);
    const struct {
        const char* name;
        SceneArrays arrays;
    } sets[] = {{"scenery", rtscene::bakeScenerySet(3000, smallDynamics())}, {"soup", soup(random)}};
    for (const auto& set : sets) {
        const SceneArrays& a = set.arrays;
        // Runs before any ray because the walk follows the links and ids in these arrays. The
        // ASSERT ends the test here if one of them points outside its array.
        ASSERT_EQ("", rtscene::checkSceneIndices(rtscene::indexedFiles(a), a.staticTriangleCount,
                                                 uint32_t(a.matIds.size())))
            << set.name;
        // A tree with only a few leaves would make the walk little more than brute force, and the
        // comparison would then prove little.
        EXPECT_GT(a.kd.box.leafCount, 50u) << set.name;
        const rtscene::MaskData mask{a.uvs, a.matIds, a.surfaces.materials, a.surfaces.maskMap};
        int hits = 0, passed = 0;
        for (int i = 0; i < 10000; ++i) {
            // Odd rays start in the box widened by 5, even ones in the box itself. The target is
            // always inside the box, so a ray that starts outside still heads for the tree.
            const Vector4 from = randomIn(random, a.kd.box, i % 2 ? 5.0f : 0.0f);
            const Vector4 to = randomIn(random, a.kd.box, 0.0f);
            Vector4 d(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
            // Rays 0, 50, 100 and so on keep only their x part, which gives the walk directions
            // with two components of exactly zero. As 50 is even, these rays all start within the
            // box.
            if (i % 50 == 0)
                d.y = d.z = 0.0f; // along an axis
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Equal end points have no direction, and dividing by this length would put NaN into
            // the ray.
            if (length == 0.0f)
                continue;
            const Ray ray(from, Vector4(d.x / length, d.y / length, d.z / length, 0.0f));
            const bool masked = i % 3 == 0;
            const Hit expected = bruteForce(ray, a, masked ? &mask : nullptr);
            const Hit got =
                rtscene::kdNearestHit(ray, rtscene::noHit(), a.triangles, a.kd, masked ? &mask : nullptr);
            hits += expected.triangle >= 0;
            // Counts the rays whose answer the mask changed: the same ray without the mask gives
            // another triangle. The test on masked comes first, so unmasked rays skip the second
            // brute-force pass.
            passed += masked && expected.triangle != bruteForce(ray, a, nullptr).triangle;
            if (got.triangle != expected.triangle) {
                // A different triangle is accepted only if both searches hit something at nearly
                // the same distance. The comparison after this block still asks for equal
                // distances, for matching triangles and for two misses as well.
                ASSERT_TRUE(got.triangle >= 0 && expected.triangle >= 0 &&
                            std::fabs(got.t - expected.t) <= 1e-5f * expected.t)
                    << set.name << " ray " << i << ": " << got.triangle << " at " << got.t << ", expected "
                    << expected.triangle << " at " << expected.t;
            }
            ASSERT_EQ(expected.t, got.t) << set.name << " ray " << i;
        }
        // Guards against a set in which most rays miss, where both searches would agree without
        // testing much.
        EXPECT_GT(hits, 3000) << set.name;
        // The name is a char pointer, so it is made a string to compare text and not addresses.
        // Only the scenery must show masked texels; the soup's triangles share one material and
        // one texture coordinate.
        if (std::string(set.name) == "scenery") {
            EXPECT_GT(passed, 0) << "rays through the foliage's masked texels";
        }
    }
}

// The walk keeps a nearer hit it is given and leaves a ray that misses the
// box alone.
TEST(OclPathtracerSceneData, KdWalkKeepsANearerHit)
{
    const SceneArrays a = rtscene::bakeScenerySet(500, rtscene::Geometry());
    // Over the ground ring, outside the room's hole.
    const Vector4 centre(a.kd.box.lo[0] + 10, a.kd.box.hi[1] + 50, a.kd.box.lo[2] + 10, 1);
    // Starts 50 above the box's top and points straight down, 10 in from the low x and z sides.
    // The assertion that follows makes sure it meets a triangle, since the rest of the test needs
    // a real distance to halve.
    const Ray down(centre, Vector4(0, -1, 0, 0));
    const Hit found = rtscene::kdNearestHit(down, rtscene::noHit(), a.triangles, a.kd);
    ASSERT_GE(found.triangle, 0);
    // The index 12345 lies beyond the 500 triangles of this set, so the walk cannot have produced
    // it itself. Seeing it again proves that the given hit was kept.
    const Hit nearer{found.t / 2, 12345, 0.5f, 0.5f};
    const Hit kept = rtscene::kdNearestHit(down, nearer, a.triangles, a.kd);
    EXPECT_EQ(12345, kept.triangle);
    EXPECT_EQ(found.t / 2, kept.t);
    // From above the box and pointing away from it, this ray can never enter the tree, so the
    // no-hit record must come back with no triangle.
    const Ray up(centre, Vector4(0, 1, 0, 0));
    EXPECT_EQ(qx::rt::kNoTriangle, rtscene::kdNearestHit(up, rtscene::noHit(), a.triangles, a.kd).triangle);
}

// Each damage refused with the file's name first.
TEST(OclPathtracerSceneData, CheckRefusesIndicesOutsideTheirArrays)
{
    const SceneArrays good = rtscene::bakeScenerySet(400, smallDynamics());
    const uint32_t nodes = good.kd.box.nodeCount, total = 402;
    // The undamaged set has to pass first. Only then can an error further down be put down to the
    // damage made for its case.
    ASSERT_EQ("", rtscene::checkSceneIndices(rtscene::indexedFiles(good), good.staticTriangleCount, total));
    // The node of leaf 0.
    uint32_t leaf0 = 0;
    // Matches the bare leaf mark: the bits above the low two hold the leaf's number, which is 0
    // here. The loop has no bound of its own and relies on the tree having a leaf 0.
    while (good.kd.nodes[leaf0].link != qx::rt::kKdLeaf)
        ++leaf0;
    const std::string leafNode =
        "kdnodepool.dat: node " + std::to_string(leaf0) + " names leaf 1048575 past the";
    // Its upper child would be the node after the pool.
    const std::string pastPool = "kdnodepool.dat: node 0 links to node " + std::to_string(nodes - 1) +
                                 " past the " + std::to_string(nodes) + " nodes of the pool";
    // Only its address is used. The view made from it has size 0, so the check has to judge the
    // file by its size while the pointer is not null.
    std::vector<uint32_t> shortBox(5, 0);
    // Each expected text is the start of the message, cut short where the rest depends on the
    // tree. A null damage stands for the case that swaps the box's view. Changes to a link keep or
    // set its low two bits, which tell a leaf from a split. The counts follow from the 402
    // triangles: 402 * 3 - 1 = 1205 texture coordinates and 402 - 1 = 401 material ids. pastPool
    // must outlive this table, which holds its c_str().
    const struct {
        const char* expected;
        std::function<void(SceneArrays&)> damage;
    } cases[] = {
        {pastPool.c_str(),
         [nodes](SceneArrays& a) { a.kd.nodes[0].link = (nodes - 1) << 2 | (a.kd.nodes[0].link & 3u); }},
        {"matIds.dat: triangle 5 names material 4 past the 4 materials",
         [](SceneArrays& a) { a.matIds[5] = 4; }},
        {"kdaabb.dat: holds 0 bytes, not the tree's 32-byte box", nullptr},
        {"kdnodepool.dat: holds ", [nodes](SceneArrays& a) { a.kd.nodes.resize(nodes - 1); }},
        {"kdnodepool.dat: node 0 links back to node 0",
         [](SceneArrays& a) { a.kd.nodes[0].link = a.kd.nodes[0].link & 3u; }},
        {"kdnodepool.dat: node 1 names leaf ",
         [](SceneArrays& a) { a.kd.nodes[1].link = 0xfffffu << 2 | 3u; }},
        {"kdtriregistry.dat: leaf ",
         [leaf0](SceneArrays& a) {
             // Leaf 0's range now begins at the end of the id list, and a count of 1 makes it
             // reach one id too far. Without setting the count, an empty leaf would have no id out
             // of range.
             a.kd.registry[0] = uint32_t(a.kd.triIds.size());
             a.kd.nodes[leaf0].data = 1;
         }},
        {"kdnoderope.dat: leaf 0 has a rope to node ",
         [](SceneArrays& a) { a.kd.ropes[1] = int32_t(a.kd.box.nodeCount); }},
        {"kdnodetriid.dat: id 0 names triangle 400 past the 400 static triangles",
         [](SceneArrays& a) { a.kd.triIds[0] = 400; }},
        {"kdaabb.dat: the tree's box is not a finite box", [](SceneArrays& a) { a.kd.box.hi[1] = NAN; }},
        {"materials.dat: material 3's texture in textureMaskMap.dat: its 32 x 32 texels from 1 run past "
         "the",
         [](SceneArrays& a) { a.surfaces.maskMap.pop_back(); }},
        {"materials.dat: material 0's texture in textureDiffuseMap.dat: its header texel 9999 lies past "
         "the",
         [](SceneArrays& a) { a.surfaces.materials[0].diffuseMap = 9999; }},
        {"uvs.dat: holds 1205 texture coordinates for the 402 triangles' corners",
         [](SceneArrays& a) { a.uvs.pop_back(); }},
        {"matIds.dat: holds 401 material ids for the 402 triangles",
         [](SceneArrays& a) { a.matIds.pop_back(); }},
        {"skybox_z_neg.dat: its header texel 0 lies past the 0 texels",
         [](SceneArrays& a) { a.surfaces.skybox[5].clear(); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one damage from hiding or causing the error of the
        // next. It must also outlive files, whose views point to its data.
        SceneArrays damaged = good;
        rtscene::IndexedFiles files;
        if (c.damage) {
            c.damage(damaged);
            // The views are taken after the damage, since removing elements changes the sizes that
            // they record.
            files = rtscene::indexedFiles(damaged);
        } else {
            files = rtscene::indexedFiles(damaged);
            files.kdAABB = rtscene::ByteView{shortBox.data(), 0};
        }
        const std::string error = rtscene::checkSceneIndices(files, good.staticTriangleCount, total);
        // Position 0 means that the message starts with the expected text, so the file's name must
        // come first and not just appear somewhere.
        EXPECT_EQ(0u, error.find(c.expected)) << error << "\nexpected: " << c.expected;
    }
    // A 20-byte box is short as well; a trailing part of an element is not
    // counted.
    rtscene::IndexedFiles files = rtscene::indexedFiles(good);
    files.kdAABB = rtscene::ByteView{&good.kd.box, 20};
    EXPECT_EQ("kdaabb.dat: holds 20 bytes, not the tree's 32-byte box",
              rtscene::checkSceneIndices(files, good.staticTriangleCount, total));
    files = rtscene::indexedFiles(good);
    // Nodes take 8 bytes, so this is one byte short of the full pool. The check must round down to
    // nodes - 1 whole nodes and report that number.
    files.kdNodePool.size = (nodes - 1) * 8 + 7;
    EXPECT_EQ("kdnodepool.dat: holds " + std::to_string(nodes - 1) + " nodes, the tree's box counts " +
                  std::to_string(nodes),
              rtscene::checkSceneIndices(files, good.staticTriangleCount, total));
    // The arrays are intact here; only the total passed in, 399, is smaller than the static count
    // of 400.
    EXPECT_EQ("tris.dat: holds 399 triangles, fewer than the 400 static ones",
              rtscene::checkSceneIndices(rtscene::indexedFiles(good), 400, 399));
}

TEST(OclPathtracerSceneData, GeneratorGivesExactlyTheCountAsked)
{
    // Zero is the empty case, in which the loop over the material ids has nothing to look at. The
    // ids must stay below 4, the number of materials that the index check reports for a scenery
    // set.
    for (uint32_t count : {0u, 1u, 7u, 1000u, 4097u}) {
        const rtscene::Geometry g = rtscene::generateScenery(count, 0);
        EXPECT_EQ(count, g.triangleCount());
        EXPECT_EQ(size_t(count) * 3, g.points.size());
        EXPECT_EQ(size_t(count) * 3, g.uvs.size());
        for (uint32_t id : g.matIds)
            ASSERT_LT(id, 4u);
    }
}

// Two runs write the same 25 files, each a whole number of its elements.
TEST(OclPathtracerSceneData, WriterGivesTheSameBytesOnTwoRuns)
{
    plugtest::TempDir first, second;
    rtscene::writeSceneFiles(first.path(), rtscene::bakeScenerySet(2000, smallDynamics()));
    rtscene::writeSceneFiles(second.path(), rtscene::bakeScenerySet(2000, smallDynamics()));
    // A third bake, kept in memory, gives the sizes that the files on disk must have.
    const SceneArrays a = rtscene::bakeScenerySet(2000, smallDynamics());
    std::vector<std::string> names;
    for (const rtscene::SceneFileEntry& file : rtscene::kSceneFiles) {
        names.push_back(file.name);
        const std::string one = plugtest::readFile(first.path() + "" + file.name);
        EXPECT_EQ(one, plugtest::readFile(second.path() + "" + file.name)) << file.name;
        EXPECT_EQ(0u, one.size() % file.elementSize) << file.name;
        // The entry's place in kSceneFiles is turned into its SceneFile value, so the table and
        // the enum must keep the same order. The loop variable must stay a reference, because a
        // copy's address would give no valid index.
        EXPECT_EQ(rtscene::fileBytes(a, rtscene::SceneFile(&file - rtscene::kSceneFiles)).size, one.size())
            << file.name;
    }
    // The table is not in alphabetical order, so the names are sorted for the comparison.
    // Comparing whole lists also shows that nothing beyond the table's files was written.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, first.files());
    // The 2000 static and 2 dynamic triangles take 48 bytes each, three vectors of 16 bytes, which
    // makes 96096.
    EXPECT_EQ(2002u * 48, plugtest::readFile(first.path() + "tris.dat").size());
    EXPECT_EQ(2u * 3 * 16, plugtest::readFile(first.path() + "dynamicVerts.dat").size());
    EXPECT_EQ(32u, plugtest::readFile(first.path() + "kdaabb.dat").size());

    // A folder that cannot be made: the error names the file.
    try {
        // tris.dat is a regular file by now, so no folder can be made below it, whatever rights
        // the test runs with. The message has to name dynamicVerts.dat.
        rtscene::writeSceneFiles(first.path() + "tris.dat/below", a);
        ADD_FAILURE() << "written below a file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("Cannot write dynamicVerts.dat")) << e.what();
    }
}

} // namespace
