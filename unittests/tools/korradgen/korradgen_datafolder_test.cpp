// The data build's copy of the korrad scene: the built manifest lists every
// file of it, the level-of-detail caches the build's load wrote included; a
// synchronisation from the loopback data server into an empty folder brings
// them, and a load there writes no file.

#include "file_times.h"

#include <korrad_scene.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <dataserver/data_server.h>
#include <syncdir/syncdir.h>
#include <zo/json.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;

const std::string kMedia = KORRAD_MEDIA_DIR;
const std::string kScene = KORRAD_SCENE_DIR;

std::set<std::string> ManifestPaths()
{
    zo::JsonValue manifest;
    EXPECT_TRUE(manifest.fromString(qcltest::readFile(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json")));
    std::set<std::string> paths;
    const zo::JsonValue& files = manifest["files"];
    for (auto group = files.beginObject(); group != files.endObject(); ++group) {
        const zo::JsonValue& list = group.value();
        for (std::size_t i = 0; i < list.size(); ++i)
            paths.insert(list[i]["path"].string());
    }
    return paths;
}

TEST(KorradDataFolder, TheManifestListsTheSceneAndItsCaches)
{
    const std::set<std::string> paths = ManifestPaths();
    const std::string prefix = fs::relative(kScene, kMedia).string() + "/";
    std::size_t caches = 0;
    for (const auto& [name, time] : korradtest::FileTimes(kScene)) {
        EXPECT_TRUE(paths.count(prefix + name)) << prefix + name;
        caches += fs::path(name).extension() == ".lod" ? 1 : 0;
    }
    EXPECT_TRUE(paths.count(prefix + qx::rt::kSceneFileName));
    EXPECT_GE(caches, 1u);
}

TEST(KorradDataFolder, ASynchronisedCopyLoadsWithoutWriting)
{
    dataserver::DataServer::Options options;
    options.root = QCL_DATAFOLDER_DIR;
    dataserver::DataServer server(options);
    server.start();
    // The synchronised folder lies inside the temporary one, so that the
    // manifest kept beside it goes with it.
    qcltest::TempDir temporary("korrad_sync");
    const std::string folder = temporary.path() + "/synchronized";
    std::unique_ptr<syncdir::SyncDir> sync(
        syncdir::SyncDir::create(server.baseUrl() + "/manifest.json", "file://" + folder + "/"));
    ASSERT_NE(nullptr, sync);
    ASSERT_EQ(0, sync->connect().code);
    ASSERT_EQ(0, sync->check().code);
    const syncdir::SyncOutcome outcome = sync->sync();
    ASSERT_EQ(0, outcome.code) << outcome.message;
    server.stop();

    const std::string scene = folder + "/" + fs::relative(kScene, kMedia).string();
    const auto built = korradtest::FileTimes(kScene);
    const auto before = korradtest::FileTimes(scene);
    ASSERT_EQ(built.size(), before.size());
    for (const auto& [name, time] : built)
        EXPECT_EQ(qcltest::readFile(kScene + "/" + name), qcltest::readFile(scene + "/" + name)) << name;

    {
        qx::rt::SceneLoad load(scene);
        EXPECT_EQ(0u, load.run());
    }
    EXPECT_TRUE(before == korradtest::FileTimes(scene));
}

} // namespace
