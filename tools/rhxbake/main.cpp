// rhxbake --scene <scene folder> --work <folder> --output <folder>
//         [--scenery <count>] [--summary <file>]
// Bakes the ray-tracing test's scene data files: copies the scene folder
// into the work folder (emptied first; the load writes its caches there),
// loads the copy as the test does, collects it as the test does and writes
// the 25 scene data files into the output folder. --scenery replaces the
// generated scenery's triangle count (the test's full count by default) for
// small sets. The summary (JSON, to the file given, else to standard output)
// holds the collected and the baked counts. Exit status 0 on success, 1 when
// the scene does not load or a file cannot be written, 2 for a wrong command
// line.

#include <ocl_pathtracer/scene/raytrace_scene.h>
#include <ocl_pathtracer/scene/scene_bake.h>
#include <ocl_pathtracer/scene/scene_file_names.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <zo/json.h>

#include "../summary_output.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

zo::JsonValue Counts(const RaytraceSceneData& scene)
{
    zo::JsonValue counts = zo::JsonValue::object();
    counts["static_triangles"] = static_cast<long long>(scene.staticTriangleCount);
    counts["dynamic_triangles"] = static_cast<long long>(scene.dynamicTriangleCount);
    counts["skinned_meshes"] = static_cast<long long>(scene.skinnedMeshCount);
    counts["rigid_meshes"] = static_cast<long long>(scene.rigidMeshCount);
    counts["skinned_triangles"] = static_cast<long long>(scene.skinnedTriangleCount);
    counts["rigid_triangles"] = static_cast<long long>(scene.rigidTriangleCount);
    counts["actors"] = static_cast<long long>(scene.actorDescs.size());
    return counts;
}

zo::JsonValue Bake(const std::string& work, const std::string& output, std::uint32_t scenery)
{
    zo::JsonValue summary = zo::JsonValue::object();
    qx::rt::SceneLoad load(work);
    qx::CLRHXSceneHandler& handler = load.handler();
    const unsigned result = load.run();
    if (result != 0)
        throw std::runtime_error("the scene did not load (step " + std::to_string(result) + ")");
    RaytraceSceneData scene;
    qx::rt::collectSceneObjects(handler, scene);
    summary["collected"] = Counts(scene);
    const rtscene::SceneArrays arrays = rtscene::bakeEngineScene(handler, scene, scenery);
    rtscene::writeSceneFiles(output, arrays);
    summary["baked"] = Counts(scene);
    summary["kd_nodes"] = static_cast<long long>(arrays.kd.nodes.size());
    summary["materials"] = static_cast<long long>(arrays.surfaces.materials.size());
    return summary;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scene, work, output, summaryFile;
    std::uint32_t scenery = qx::rt::kStaticSceneryTriangles;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            usage = true;
        } else if (arg == "--scene") {
            scene = argv[++i];
        } else if (arg == "--work") {
            work = argv[++i];
        } else if (arg == "--output") {
            output = argv[++i];
        } else if (arg == "--summary") {
            summaryFile = argv[++i];
        } else if (arg == "--scenery") {
            const std::string count = argv[++i];
            try {
                std::size_t used = 0;
                const unsigned long value = std::stoul(count, &used);
                usage = used != count.size() || value > 16u * 1024 * 1024;
                scenery = std::uint32_t(value);
            } catch (const std::exception&) {
                usage = true;
            }
        } else {
            usage = true;
        }
    }
    if (usage || scene.empty() || work.empty() || output.empty()) {
        std::fprintf(stderr,
                     "usage: %s --scene <scene folder> --work <folder> --output <folder> [--scenery <count>] "
                     "[--summary <file>]\n",
                     argv[0]);
        return 2;
    }

    namespace fs = std::filesystem;
    zo::JsonValue summary;
    int status = 1;
    try {
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(scene, work, fs::copy_options::recursive);
        summary = Bake(work, output, scenery);
        status = 0;
    } catch (const std::exception& e) {
        summary = zo::JsonValue::object();
        summary["error"] = e.what();
        std::fprintf(stderr, "rhxbake: %s\n", e.what());
    }

    return tools::deliverSummary(summary, summaryFile, "rhxbake", status);
}
