#pragma once
// One load of the ray-tracing test's scene through the engine, as the test,
// the scene-data baker, the scene load command and the tests that load the
// scene as the test does all do it.
//
// Constructing a SceneLoad sets the engine's globals through the engine's
// scope (RHX::GlobalsScope): RHX::g_pOS to the OS object given (the engine's
// "OPENCL DEVICE" object when none is given) and both engine data paths to
// the scene folder; then it makes the test's scene handler with the texture
// type "ETC1" and texture pictures loaded only when asked. run() loads a
// scene file through the handler with a capacity of 1024 and returns the
// handler's result (0 for a complete load; the engine's load step where it
// stopped otherwise); the engine's exceptions (a missing file) pass through.
// The globals stay set while the object lives, so that what gathers or bakes
// the loaded scene reads as the load did.
//
// The destructor releases the handler; then the scope destroys the OS object
// and gives the globals back the values they had before, whether the load
// succeeded, returned a step, threw, or never ran. One thread, one SceneLoad
// at a time: the globals are the engine module's own.

#include <ocl_pathtracer/scene/cl_rhx_scene.h>
#include <ocl_pathtracer/scene/scene_file_names.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_os.h>

#include <memory>
#include <string>

namespace qx {
namespace rt {

class SceneLoad {
public:
    // The engine's title of the OS object made when none is given.
    static constexpr const char* kOSTitle = "OPENCL DEVICE";

    explicit SceneLoad(const std::string& sceneFolder, bool textures = false,
                       std::unique_ptr<RHX::OS> os = nullptr);
    ~SceneLoad();
    SceneLoad(const SceneLoad&) = delete;
    SceneLoad& operator=(const SceneLoad&) = delete;

    unsigned run(const char* sceneFile = kSceneFileName);

    qx::CLRHXSceneHandler& handler() { return *m_handler; }
    const qx::CLRHXSceneHandler& handler() const { return *m_handler; }

private:
    // Made before the handler and gone after it.
    RHX::GlobalsScope m_globals;
    std::unique_ptr<qx::CLRHXSceneHandler> m_handler;
};

} // namespace rt
} // namespace qx
