// Which files of the plug-in folder the host loads: subfolders, the build
// configuration's suffix, odd names, hidden entries, links, libraries that
// cannot load. The plug-in files are copies of a fake plug-in built in this
// tree, placed in a temporary folder.

#include "host_support.h"

#include "ServiceLayer/testexec/TestFwGateway.h"

#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <set>

using namespace testexec;

TEST(PluginFileRules, SuffixesAndBaseNamesForBothConfigurations)
{
    struct Case {
        const char* path;
        bool debug;
        bool release;
    };
    const Case cases[] = {
        {"/p/ocl_pathtracer_d.dll", true, false},
        {"/p/ocl_pathtracer.dll", false, true},
        {"/p/ocl_facefinder_d.so", true, false},
        {"/p/ocl_facefinder.so", false, true},
        {"/p/x_d.dylib", true, false},
        {"/p/a.b_d.dll", false, true},     // base name "a"
        {"/p/PLUGIN_D.DLL", false, false}, // case-sensitive
        {"/p/plugin_D.so", false, true},
        {"/p/plugin_d.SO", false, false},
        {"/p/libx_d.so.1", false, false},
        {"/p/x_d.so.txt", false, false},
        {"/p/folder_d.so/x.txt", false, false},
        {"/p/dir.d/x_d.so", true, false}, // only the file name counts
        {"/p/_d.so", true, false},
        {"/p/.so", false, true}, // empty base name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPluginLibraryFile(QString::fromUtf8(c.path), true), c.debug) << c.path;
        EXPECT_EQ(isPluginLibraryFile(QString::fromUtf8(c.path), false), c.release) << c.path;
    }
#ifndef QCL_DEBUG_CONFIGURATION
    EXPECT_FALSE(isDebugConfiguration());
#else
    EXPECT_TRUE(isDebugConfiguration());
#endif
}

TEST(PluginFileRules, LoadsEveryLibraryOfItsConfigurationBelowTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QString plugin = fakeFile("rules");
    const QString suffix = QString::fromUtf8(TESTEXEC_SUFFIX);
    const QString other = suffix.isEmpty() ? QStringLiteral("_d") : QString();
    auto copy = [&](const QString& name) {
        QDir().mkpath(QFileInfo(root + "/" + name).path());
        EXPECT_TRUE(QFile::copy(plugin, root + "/" + name)) << name.toStdString();
        return QFileInfo(root + "/" + name).absoluteFilePath().toStdString();
    };
    auto text = [&](const QString& name) {
        QFile f(root + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
        return QFileInfo(f.fileName()).absoluteFilePath().toStdString();
    };

    // Loaded: plug-ins of this configuration, in subfolders too.
    const std::set<std::string> expected = {
        copy("top" + suffix + ".so"),
        copy("sub/deeper/nested" + suffix + ".so"),
        copy("sub/other" + suffix + ".dylib"),
    };
    // Not loaded: the other configuration, odd names, hidden entries.
    copy("wrong" + other + ".so");
    copy("UPPER_D.SO");
    copy("versioned" + suffix + ".so.1");
    copy(".hidden" + suffix + ".so");
    copy(".hiddenfolder/inside" + suffix + ".so");
    QDir().mkpath(root + "/folder" + suffix + ".so");
    // A link to a folder is not followed.
    QDir().mkpath(root + "/../linked_" + QFileInfo(root).fileName());
    const QString linkedFolder =
        QFileInfo(root + "/../linked_" + QFileInfo(root).fileName()).absoluteFilePath();
    ASSERT_TRUE(QFile::copy(plugin, linkedFolder + "/behind_link" + suffix + ".so"));
    ASSERT_TRUE(QFile::link(linkedFolder, root + "/link"));
    // A pipe with a plug-in's name is skipped rather than opened.
    ASSERT_EQ(mkfifo((root + "/pipe" + suffix + ".so").toUtf8().constData(), 0600), 0);
    // Libraries that cannot load: logged, the others still load.
    const std::string broken = text("broken" + suffix + ".so");
    QDir().mkpath(root + "/dep");
    QFile::copy(fakeFile("missingdep"), root + "/dep/needs_dependency" + suffix + ".so");
    const std::string missingDependency =
        QFileInfo(root + "/dep/needs_dependency" + suffix + ".so").absoluteFilePath().toStdString();

    zo::ScopedLogCapture capture;
    EXPECT_EQ(loadPluginLibraries(root), 3);

    std::set<std::string> loaded;
    std::set<std::string> failed;
    for (const zo::log::Message& m : capture.sink().messages()) {
        const std::string& line = m.full();
        const std::string tail = " sucessfully loaded";
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            EXPECT_EQ(m.severity(), 3);
            loaded.insert(line.substr(0, line.size() - tail.size()));
        } else if (line.rfind("failed to load: ", 0) == 0) {
            EXPECT_EQ(m.severity(), 4);
            failed.insert(line.substr(16));
        }
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(failed, (std::set<std::string>{broken, missingDependency}));
    QDir(linkedFolder).removeRecursively();
}
