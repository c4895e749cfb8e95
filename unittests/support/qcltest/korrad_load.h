#pragma once
// A scene folder loaded as the ray-tracing test loads it: the engine OS
// object "OPENCL DEVICE", both engine data paths on the folder, the test's
// scene handler with the texture type "ETC1" and textures off unless asked,
// Process_Load(1024, "scene_korrad.xml"). The engine's globals are reset when
// the object goes.

#include <ocl_pathtracer/scene/cl_rhx_scene.h>

#include <korrad_scene.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace korradtest {

class Load {
public:
    explicit Load(const std::string& folder, bool textures = false)
    {
        RHX::g_pOS = RHX::OS::Create("OPENCL DEVICE");
        RHX::File::SetDataPath(folder);
        RHX::File::SetRWDataPath(folder);
        handler = std::make_unique<qx::CLRHXSceneHandler>();
        handler->SetTextureType("ETC1");
        handler->loadTextures = textures;
    }
    ~Load()
    {
        handler.reset();
        RHX::File::SetDataPath("");
        RHX::File::SetRWDataPath("");
        RHX::OS::Destroy(&RHX::g_pOS);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    unsigned Run() { return handler->Process_Load(1024, korrad::kSceneFile); }

    std::unique_ptr<qx::CLRHXSceneHandler> handler;
};

// Every regular file below root with its modification time.
inline std::map<std::string, std::filesystem::file_time_type> FileTimes(const std::string& root)
{
    std::map<std::string, std::filesystem::file_time_type> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = entry.last_write_time();
    }
    return files;
}

} // namespace korradtest
