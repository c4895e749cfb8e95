#pragma once
// Shared pieces of the engine tests: a scope that points the engine folders
// at a temporary tree, and a scope that owns the module's engine OS object.

#include <rhx_io.h>
#include <rhx_os.h>

#include <qcltest/tempdir.h>

namespace rhxtest {

// Data folder = <temp>/data, read-write folder = <temp>/rw; both reset to
// empty afterwards.
class EngineFolders {
public:
    EngineFolders() : dir_("rhx_test")
    {
        dir_.write("data/.keep", "");
        dir_.write("rw/.keep", "");
        RHX::File::SetDataPath(dir_.path() + "/data");
        RHX::File::SetRWDataPath(dir_.path() + "/rw");
    }
    ~EngineFolders()
    {
        RHX::File::SetDataPath("");
        RHX::File::SetRWDataPath("");
    }
    const qcltest::TempDir& dir() const { return dir_; }
    std::string data() const { return dir_.path() + "/data/"; }

private:
    qcltest::TempDir dir_;
};

class EngineOS {
public:
    explicit EngineOS(const RHX::OSRoots& roots = RHX::OSRoots())
    {
        RHX::g_pOS = RHX::OS::Create("OPENCL DEVICE", roots);
    }
    ~EngineOS() { RHX::OS::Destroy(&RHX::g_pOS); }
};

} // namespace rhxtest
