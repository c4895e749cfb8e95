#pragma once
// The scene folders the tests load with qx::rt::SceneLoad, as the
// ray-tracing test loads its scene: what a load writes into them.

#include <filesystem>
#include <map>
#include <string>

namespace korradtest {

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
