#pragma once
// One scope for the engine's globals: the OS object (RHX::g_pOS), the data
// and read-write folders, and the memory folder (rhx_io.h). Whatever sets
// one of them from outside the engine holds a GlobalsScope for as long as it
// needs the value; nothing else sets them.
//
// A scope sets what it is given and nothing else: one folder points both
// folders at it; two folders point the data folder at the first and the
// read-write folder at the second; an OS object becomes g_pOS, owned by the
// scope (a null one leaves g_pOS as it is); a memory folder (not owned, it
// must outlive the scope) is where files open from (null leaves the memory
// folder as it is). Folders are stored as File::SetDataPath stores them.
//
// Before it sets a global, the scope keeps the value the global had; its
// destructor gives every global it set that value back, exactly (an empty
// folder stays empty), whether the scope ends normally, through an
// exception, or as a member of an object that goes, and only then destroys
// the OS object it owned, so g_pOS never points at a destroyed object. A
// construction that fails midway gives back what it had set before it
// throws.
//
// Scopes nest: an inner scope gives back the outer scope's values and the
// outer one the values before it, so scopes that set the same global end in
// the reverse order of their start, as blocks and members do. A scope is
// neither copied nor moved. The globals are the module's own (rhx_os.h): one
// thread, no locks.

#include <rhx/rhx_io.h>

#include <memory>
#include <string>

namespace RHX {

class OS;

class GlobalsScope {
public:
    // Both folders at folder.
    explicit GlobalsScope(const std::string& folder);
    // The data folder at dataPath, the read-write folder at rwDataPath.
    GlobalsScope(const std::string& dataPath, const std::string& rwDataPath);
    // g_pOS at os.
    explicit GlobalsScope(std::unique_ptr<OS> os);
    // Files from memory.
    explicit GlobalsScope(MemoryFolder* memory);
    // g_pOS at os, both folders at folder and, when given, files from memory.
    GlobalsScope(std::unique_ptr<OS> os, const std::string& folder, MemoryFolder* memory = nullptr);
    ~GlobalsScope();
    GlobalsScope(const GlobalsScope&) = delete;
    GlobalsScope& operator=(const GlobalsScope&) = delete;

private:
    GlobalsScope(std::unique_ptr<OS> os, const std::string* dataPath, const std::string* rwDataPath,
                 MemoryFolder* memory);
    void GiveBack();

    std::unique_ptr<OS> m_os;
    bool m_setsOS = false;
    bool m_setsFolders = false;
    bool m_setsMemory = false;
    OS* m_previousOS = nullptr;
    std::string m_previousDataPath;
    std::string m_previousRWDataPath;
    MemoryFolder* m_previousMemory = nullptr;
};

} // namespace RHX
