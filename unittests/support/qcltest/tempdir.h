#pragma once
// A temporary folder that is removed with everything in it, and whole-file
// reads.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace qcltest {

// The whole file, empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole file as bytes, empty when it cannot be read.
inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    const std::string text = readFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qcl_test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path_ = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing "/".
    const std::string& path() const { return path_; }

    // Writes relative (folders created as needed) and returns the full path.
    std::string write(const std::string& relative, const std::string& content) const
    {
        const std::filesystem::path full = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << content;
        return full.string();
    }

    std::string read(const std::string& relative) const
    {
        return readFile((std::filesystem::path(path_) / relative).string());
    }

private:
    std::string path_;
};

} // namespace qcltest
