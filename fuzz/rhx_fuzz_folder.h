#pragma once
// What the engine's fuzz targets over whole files share: one private folder
// (made on first use, emptied before each input) set as both engine data
// paths, the input cut into the files written there, and an engine OS object
// that logs nothing, so the loaders' messages do not slow the fuzzing.

#include "fuzz_check.h"

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qclfuzz {

class EngineFolder {
public:
    EngineFolder()
    {
        char pattern[] = "/tmp/qcl_rhx_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        check(made != nullptr, "no temporary folder");
        m_path = std::string(made) + "/";
    }
    // Empties the folder and makes it the engine's data folder.
    void Reset()
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            std::filesystem::remove_all(entry.path());
        RHX::File::SetDataPath(m_path);
        RHX::File::SetRWDataPath(m_path);
    }
    void Write(const std::string& relative, const std::uint8_t* data, std::size_t size) const
    {
        const std::filesystem::path path = m_path + relative;
        std::filesystem::create_directories(path.parent_path());
        FILE* out = std::fopen(path.c_str(), "wb");
        check(out != nullptr, "cannot write", path.string());
        check(size == 0 || std::fwrite(data, 1, size, out) == size, "short write", path.string());
        check(std::fclose(out) == 0, "cannot close", path.string());
    }
    void Write(const std::string& relative, const std::string& text) const
    {
        Write(relative, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

private:
    std::string m_path;
};

struct Part {
    const std::uint8_t* data;
    std::size_t size;
};

// The input cut at every separator into at most maxParts parts (the last
// keeps the rest, separators included).
inline std::vector<Part> SplitInput(const std::uint8_t* data, std::size_t size, const std::string& separator,
                                    std::size_t maxParts)
{
    std::vector<Part> parts;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        const std::size_t at = bytes.find(separator, start);
        if (at == std::string::npos)
            break;
        parts.push_back(Part{data + start, at - start});
        start = at + separator.size();
    }
    parts.push_back(Part{data + start, size - start});
    return parts;
}

// An engine OS object that answers every question and logs nothing.
class QuietOS : public RHX::OS {
public:
    void Sleep(int) override {}
    double GetTimeMs() override { return 0.0; }
    const char* GetTitle() override { return "fuzz"; }
    void ReservedUpdate() override {}
    void Log(const char*, ...) override {}
};

} // namespace qclfuzz
