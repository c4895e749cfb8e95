// Two modules that link the engine, loaded like plug-ins (RTLD_LOCAL): each
// keeps its own data folder and OS object, and neither touches this
// program's own copies.

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

// Loads a module and calls the engine copy inside it through plain function pointers. The
// constructor opens the module and looks up its probe functions, and complete() must hold before
// any of them is called. The test gives two modules different data folders and OS objects,
// checking after each change that the other module has not followed. Probe does not unload its
// module, so the test closes both handles itself once their OS objects are destroyed.
struct Probe {
    explicit Probe(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        // All pointers stay null after a failed load, which complete() then reports.
        if (!handle)
            return;
        // dlsym finds a function by its exact symbol name, so the modules must export these names
        // unmangled.
        setDataPath = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "rhx_probe_set_data_path"));
        dataPath = reinterpret_cast<const char* (*)()>(dlsym(handle, "rhx_probe_data_path"));
        createOS = reinterpret_cast<void* (*)(const char*)>(dlsym(handle, "rhx_probe_create_os"));
        os = reinterpret_cast<void* (*)()>(dlsym(handle, "rhx_probe_os"));
        destroyOS = reinterpret_cast<void (*)()>(dlsym(handle, "rhx_probe_destroy_os"));
        read = reinterpret_cast<bool (*)(const char*, char*, int)>(dlsym(handle, "rhx_probe_read"));
    }
    bool complete() const { return handle && setDataPath && dataPath && createOS && os && destroyOS && read; }
    std::string readFile(const char* name) const
    {
        char text[64];
        // The marker keeps a refused read apart from a file that was read.
        return read(name, text, sizeof(text)) ? std::string(text) : std::string("<refused>");
    }

    void* handle;
    void (*setDataPath)(const char*) = nullptr;
    const char* (*dataPath)() = nullptr;
    void* (*createOS)(const char*) = nullptr;
    void* (*os)() = nullptr;
    void (*destroyOS)() = nullptr;
    bool (*read)(const char*, char*, int) = nullptr;
};

TEST(RhxModules, EachModuleKeepsItsOwnEngineGlobals)
{
    qcltest::TempDir dir("rhx_modules");
    dir.write("a/who.txt", "module a");
    dir.write("b/who.txt", "module b");

    Probe a(RHX_PROBE_A);
    Probe b(RHX_PROBE_B);
    ASSERT_TRUE(a.complete()) << dlerror();
    ASSERT_TRUE(b.complete()) << dlerror();
    // The engine's own symbols stay inside each module.
    EXPECT_EQ(nullptr, dlsym(a.handle, "_ZN3RHX4g_pOSE"));

    a.setDataPath((dir.path() + "/a").c_str());
    b.setDataPath((dir.path() + "/b").c_str());
    EXPECT_EQ(dir.path() + "/a/", a.dataPath());
    EXPECT_EQ(dir.path() + "/b/", b.dataPath());
    EXPECT_EQ("module a", a.readFile("who.txt"));
    EXPECT_EQ("module b", b.readFile("who.txt"));
    EXPECT_EQ("", RHX::File::GetDataPath());

    void* osA = a.createOS("A");
    ASSERT_NE(nullptr, osA);
    // Checked while A's object exists and before B has one, the moment at which a shared global
    // would show.
    EXPECT_EQ(nullptr, b.os());
    EXPECT_EQ(nullptr, RHX::g_pOS);
    void* osB = b.createOS("B");
    EXPECT_NE(osA, osB);
    // B's object must outlive A's destruction.
    a.destroyOS();
    EXPECT_EQ(nullptr, a.os());
    EXPECT_EQ(osB, b.os());
    b.destroyOS();

    // The function pointers are invalid from here on.
    dlclose(a.handle);
    dlclose(b.handle);
}

} // namespace
