#pragma once
// What a scene load or a synchronisation writes into a scene folder: its
// files with their modification times.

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
