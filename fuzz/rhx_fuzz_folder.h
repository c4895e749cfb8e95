#pragma once
// What the engine's fuzz targets over whole files share: the engine's files
// held in memory for one input (both data paths name one private, empty
// folder that the memory folder stands in for, so no input goes through the
// disk), the input cut into the files held there, and an engine OS object
// that logs nothing, so the loaders' messages do not slow the fuzzing.

#include "fuzz_check.h"

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qclfuzz {

// An engine OS object that answers every question and logs nothing.
class QuietOS : public RHX::OS {
public:
    void Sleep(int) override {}
    double GetTimeMs() override { return 0.0; }
    const char* GetTitle() override { return "fuzz"; }
    void ReservedUpdate() override {}
    void Log(const char*, ...) override {}
};

// The engine's files of one input: made empty, set as the engine's data
// folder and memory folder with a QuietOS as the engine's OS object, and
// gone with the object, which gives the engine's globals back, so that an
// input leaves no allocation behind (the fuzzer would look for a leak).
class EngineFolder {
public:
    EngineFolder() : m_path(PrivatePath()), m_globals(std::make_unique<QuietOS>(), m_path, &m_files) {}
    EngineFolder(const EngineFolder&) = delete;
    EngineFolder& operator=(const EngineFolder&) = delete;

    void Write(const std::string& relative, const std::uint8_t* data, std::size_t size)
    {
        m_files[m_path + relative].assign(reinterpret_cast<const char*>(data), size);
    }
    void Write(const std::string& relative, const std::string& text) { m_files[m_path + relative] = text; }

private:
    // The private folder, made on first use and removed at exit (nothing is
    // ever written to it).
    static const std::string& PrivatePath()
    {
        static const Private folder;
        return folder.path;
    }
    struct Private {
        Private()
        {
            char pattern[] = "/tmp/qcl_rhx_fuzz_XXXXXX";
            const char* made = mkdtemp(pattern);
            check(made != nullptr, "no temporary folder");
            path = std::string(made) + "/";
        }
        ~Private() { rmdir(path.c_str()); }
        std::string path;
    };

    std::string m_path;
    RHX::MemoryFolder m_files;
    RHX::GlobalsScope m_globals;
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

} // namespace qclfuzz
