/*
 * Finds symbols through the dynamic linker. dl_iterate_phdr gathers the names of the loaded
 * modules, and each name is then opened with RTLD_NOLOAD and asked for the symbol. dlsym also
 * searches a module's dependencies, so a hit counts only when the link map that owns the address
 * is the module's own.
 */
#include <platform/module_symbols.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

namespace platform {

namespace {

int addModule(dl_phdr_info* info, size_t, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
    // A non-zero result would end the iteration after this module.
    return 0;
}

bool isFunction(void* address)
{
    Dl_info info;
    void* entry = nullptr;
    if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry)
        return false;
    const unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry)->st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC;
}

} // namespace

std::vector<std::string> loadedModules()
{
    std::vector<std::string> names;
    dl_iterate_phdr(addModule, &names);
    return names;
}

void* moduleSymbol(const std::string& module, const char* name, bool functionsOnly)
{
    if (!name)
        return nullptr;
    void* handle = dlopen(module.empty() ? nullptr : module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        dlerror();
        return nullptr;
    }
    void* address = dlsym(handle, name);
    link_map* own = nullptr;
    bool found = address && dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 && own;
    if (found) {
        Dl_info info;
        void* owner = nullptr;
        found = dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) && owner == own;
    }
    if (found && functionsOnly)
        found = isFunction(address);
    // The module stays loaded: its own load holds it.
    dlclose(handle);
    // A failed lookup leaves an error text pending; fetching it here keeps a caller's later
    // dlerror() from reporting it.
    dlerror();
    return found ? address : nullptr;
}

void* findModuleSymbol(const char* name, bool functionsOnly)
{
    for (const std::string& module : loadedModules())
        if (void* address = moduleSymbol(module, name, functionsOnly))
            return address;
    return nullptr;
}

} // namespace platform
