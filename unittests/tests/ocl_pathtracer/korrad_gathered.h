#pragma once
// The data build's korrad scene as the ray-tracing test gathers it: a copy
// loaded by the engine into a temporary folder and collected into scene
// geometry, and the read path below which the synchronised folder's copy
// of the baked scene data lies.

#include <ocl_pathtracer/scene/scene_load.h>

#include <ocl_pathtracer/scene/raytrace_scene.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pttest {

class Gathered {
public:
    Gathered() : copy_("korrad_gathered")
    {
        std::filesystem::copy(KORRAD_SCENE_DIR, copy_.path(), std::filesystem::copy_options::recursive);
        load_.reset(new qx::rt::SceneLoad(copy_.path()));
        EXPECT_EQ(0u, load_->run());
        geometry.prepare(load_->handler());
    }
    qcltest::TempDir copy_;
    std::unique_ptr<qx::rt::SceneLoad> load_;
    qx::rt::RaytraceSceneGeometry geometry;
};

// The read path of the data prefix in the assembled synchronised folder,
// below which the calculator finds the baked set.
inline std::string builtSceneReadPath()
{
    namespace fs = std::filesystem;
    const std::string prefix = fs::relative(RHX_SCENEDATA_DIR, RHX_SCENEDATA_MEDIA_DIR)
                                   .parent_path()
                                   .parent_path()
                                   .parent_path()
                                   .string();
    return std::string(QCL_DATAFOLDER_DIR) + "/content/" + prefix;
}

} // namespace pttest
