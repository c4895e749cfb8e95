// A module that links the engine like a plug-in does, with a few exported
// entry points through which a test sets and reads this module's own engine
// globals (each set through a scope of the module's own, given back when the
// next one replaces it or the module is unloaded).

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cstring>
#include <exception>
#include <memory>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<RHX::GlobalsScope> g_folders;
std::unique_ptr<RHX::GlobalsScope> g_os;

} // namespace

PROBE_EXPORT void rhx_probe_set_data_path(const char* path)
{
    g_folders.reset();
    g_folders = std::make_unique<RHX::GlobalsScope>(path);
}

PROBE_EXPORT const char* rhx_probe_data_path()
{
    return RHX::File::GetDataPathC();
}

PROBE_EXPORT void* rhx_probe_create_os(const char* title)
{
    g_os.reset();
    g_os = std::make_unique<RHX::GlobalsScope>(std::unique_ptr<RHX::OS>(RHX::OS::Create(title)));
    return RHX::g_pOS;
}

PROBE_EXPORT void* rhx_probe_os()
{
    return RHX::g_pOS;
}

PROBE_EXPORT void rhx_probe_destroy_os()
{
    g_os.reset();
}

// Copies the data file name (NUL-terminated, cut to size) into out; false
// when the engine refuses it.
PROBE_EXPORT bool rhx_probe_read(const char* name, char* out, int size)
{
    try {
        RHX::AssetFile file(name);
        std::strncpy(out, file.GetBuffer(), static_cast<std::size_t>(size) - 1);
        out[size - 1] = '\0';
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
