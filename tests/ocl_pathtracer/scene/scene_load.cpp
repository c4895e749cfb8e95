#include <ocl_pathtracer/scene/scene_load.h>

#include <rhx/rhx_io.h>

namespace qx {
namespace rt {

SceneLoad::Globals::Globals(const std::string& sceneFolder, std::unique_ptr<RHX::OS> os)
    : m_previousOS(RHX::g_pOS), m_previousDataPath(RHX::File::GetDataPath()),
      m_previousRWDataPath(RHX::File::GetRWDataPath())
{
    RHX::g_pOS = os ? os.release() : RHX::OS::Create(kOSTitle);
    RHX::File::SetDataPath(sceneFolder);
    RHX::File::SetRWDataPath(sceneFolder);
}

SceneLoad::Globals::~Globals()
{
    RHX::File::SetDataPath(m_previousDataPath);
    RHX::File::SetRWDataPath(m_previousRWDataPath);
    RHX::OS::Destroy(&RHX::g_pOS);
    RHX::g_pOS = m_previousOS;
}

SceneLoad::SceneLoad(const std::string& sceneFolder, bool textures, std::unique_ptr<RHX::OS> os)
    : m_globals(sceneFolder, std::move(os)), m_handler(std::make_unique<qx::CLRHXSceneHandler>())
{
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
