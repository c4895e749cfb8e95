// A module that links the engine like a plug-in does, with a few exported
// entry points through which a test sets and reads this module's own engine
// globals.

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cstring>
#include <exception>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT void rhx_probe_set_data_path(const char* path)
{
    RHX::File::SetDataPath(path);
}

PROBE_EXPORT const char* rhx_probe_data_path()
{
    return RHX::File::GetDataPathC();
}

PROBE_EXPORT void* rhx_probe_create_os(const char* title)
{
    RHX::g_pOS = RHX::OS::Create(title);
    return RHX::g_pOS;
}

PROBE_EXPORT void* rhx_probe_os()
{
    return RHX::g_pOS;
}

PROBE_EXPORT void rhx_probe_destroy_os()
{
    RHX::OS::Destroy(&RHX::g_pOS);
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
