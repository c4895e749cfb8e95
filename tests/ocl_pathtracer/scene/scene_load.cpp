/*
 * Prepares the engine globals and a scene handler, then loads one scene file through that handler.
 */
#include <ocl_pathtracer/scene/scene_load.h>

namespace qx {
namespace rt {

SceneLoad::SceneLoad(const std::string& sceneFolder, bool textures, std::unique_ptr<RHX::OS> os)
    : m_globals(os ? std::move(os) : std::unique_ptr<RHX::OS>(RHX::OS::Create(kOSTitle)), sceneFolder),
      m_handler(std::make_unique<qx::CLRHXSceneHandler>())
{
    // Both settings are made before run, so they are in place when loading starts.
    m_handler->SetTextureType("ETC1");
    m_handler->loadTextures = textures;
}

SceneLoad::~SceneLoad() = default;

unsigned SceneLoad::run(const char* sceneFile)
{
    return m_handler->Process_Load(1024, sceneFile);
}

} // namespace rt
} // namespace qx
