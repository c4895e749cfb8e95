#pragma once
// Where the ray-tracing test's scene lies: its media folder, relative to the
// test's read path (the engine's data folder is that folder's "/data"), and
// the scene file the engine's loader reads first. The test, the scene-data
// baker and the tests that load the scene as the test does share them.

namespace qx {
namespace rt {

constexpr const char* kSceneMediaPath = "/media/desktop/rhx_benchmarkdata";
constexpr const char* kSceneFileName = "scene_korrad.xml";

} // namespace rt
} // namespace qx
