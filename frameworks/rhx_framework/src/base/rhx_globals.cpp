/*
 * Swaps the global OS pointer, the data folders and the memory folder for the lifetime of one
 * object and puts the former values back at its end. The short constructors delegate to one that
 * takes pointers, where null leaves that global alone. Nested scopes have to end in reverse order,
 * since each restores what it found.
 */
#include <rhx/rhx_globals.h>

#include <rhx/rhx_os.h>

namespace RHX {

GlobalsScope::GlobalsScope(const std::string& folder) : GlobalsScope(nullptr, &folder, &folder, nullptr) {}

GlobalsScope::GlobalsScope(const std::string& dataPath, const std::string& rwDataPath)
    : GlobalsScope(nullptr, &dataPath, &rwDataPath, nullptr)
{
}

GlobalsScope::GlobalsScope(std::unique_ptr<OS> os) : GlobalsScope(std::move(os), nullptr, nullptr, nullptr) {}

GlobalsScope::GlobalsScope(MemoryFolder* memory) : GlobalsScope(nullptr, nullptr, nullptr, memory) {}

GlobalsScope::GlobalsScope(std::unique_ptr<OS> os, const std::string& folder, MemoryFolder* memory)
    : GlobalsScope(std::move(os), &folder, &folder, memory)
{
}

GlobalsScope::GlobalsScope(std::unique_ptr<OS> os, const std::string* dataPath, const std::string* rwDataPath,
                           MemoryFolder* memory)
    : m_os(std::move(os))
{
    // What is kept is copied before anything is set.
    if (dataPath) {
        m_previousDataPath = File::GetDataPath();
        m_previousRWDataPath = File::GetRWDataPath();
    }
    if (m_os) {
        m_previousOS = g_pOS;
        g_pOS = m_os.get();
        m_setsOS = true;
    }
    if (memory) {
        m_previousMemory = File::GetMemoryFolder();
        File::SetMemoryFolder(memory);
        m_setsMemory = true;
    }
    if (dataPath) {
        try {
            // Set before the first folder changes, so that a throw from either call makes GiveBack
            // restore both.
            m_setsFolders = true;
            File::SetDataPath(*dataPath);
            File::SetRWDataPath(*rwDataPath);
        } catch (...) {
            // The destructor does not run when this constructor throws, so the globals are
            // restored here.
            GiveBack();
            throw;
        }
    }
}

GlobalsScope::~GlobalsScope()
{
    GiveBack();
}

void GlobalsScope::GiveBack()
{
    if (m_setsFolders) {
        File::SetDataPath(m_previousDataPath);
        File::SetRWDataPath(m_previousRWDataPath);
        m_setsFolders = false;
    }
    if (m_setsMemory) {
        File::SetMemoryFolder(m_previousMemory);
        m_setsMemory = false;
    }
    if (m_setsOS) {
        g_pOS = m_previousOS;
        m_setsOS = false;
    }
    // Destroyed last, once g_pOS has been put back.
    m_os.reset();
}

} // namespace RHX
