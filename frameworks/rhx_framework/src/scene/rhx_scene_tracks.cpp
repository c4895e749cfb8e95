// Track files of a scene: every animated value is a key tree below
// "animations/". The scene-wide tracks are the HDR exposure, the active
// camera index and four tracks for each of the cameras 0 to 31.
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>

#include <cstdio>
#include <memory>

namespace RHX {

bool SceneHandler::LoadTrack(_key_node*& track, const std::string& name)
{
    const std::string relative = name.find("animations/") != std::string::npos ? name : "animations/" + name;
    std::unique_ptr<AssetFile> file(OpenSceneFile(relative));
    if (!file)
        return false;
    return _key_node::Load(track, *file);
}

unsigned SceneHandler::LoadSceneTracks()
{
    // The existence checks look under the data path only; the loads use
    // both roots. A present file that cannot be read stops the load.
    struct SceneTrack {
        const char* name;
        _key_node** track;
        bool logMissing;
    };
    const SceneTrack sceneTracks[] = {{"xHDR_hdr_exposure", &m_exposureTrack, false},
                                      {"xCam_control_active_index_track", &m_cameraIndexTrack, true}};
    for (const SceneTrack& t : sceneTracks) {
        const std::string relative = std::string("animations/") + t.name;
        if (File::Exists(m_dataPath + relative)) {
            if (!LoadTrack(*t.track, t.name)) {
                EngineLog("Missing file: %s", relative.c_str());
                return 3;
            }
        } else if (t.logMissing) {
            EngineLog("Missing file: %s", relative.c_str());
        }
    }
    static const char* const kPatterns[4] = {"cam%u_position_track", "cam%u_orientation_track",
                                             "cam%uShape_fov_track", "cam%u_focus_position_track"};
    for (unsigned camera = 0; camera < unsigned(kCameraTracks); ++camera) {
        for (int kind = 0; kind < 4; ++kind) {
            char name[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::snprintf(name, sizeof name, kPatterns[kind], camera);
#pragma GCC diagnostic pop
            LoadTrack(m_cameraTracks[kind][camera], name);
        }
    }
    return 0;
}

} // namespace RHX
