// The scene-data steps whose readers land with the portals, environment
// maps and final passes. Until then each step reads nothing and lets the
// load go on.
#include "rhx_scene.h"

namespace RHX {

unsigned SceneHandler::LoadPortals()
{
    return 0;
}

unsigned SceneHandler::LoadEnvMaps()
{
    return 0;
}

unsigned SceneHandler::LoadCubeMapColors()
{
    return 0;
}

void SceneHandler::ConnectFixedRooms() {}

void SceneHandler::CreateTorches() {}

void SceneHandler::ApplyTextureScales() {}

void SceneHandler::ComputeTopViewProjection() {}

} // namespace RHX
