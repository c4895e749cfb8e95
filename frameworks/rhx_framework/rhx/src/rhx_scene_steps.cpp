// The scene-data steps whose readers and classes land with the rooms,
// actors, cube links, portals, environment maps and final passes. Until then
// each step reads nothing and lets the load go on; the lists they fill stay
// empty, so FreeRoomLists has nothing to free.
#include "rhx_scene.h"

namespace RHX {

unsigned SceneHandler::LoadActors()
{
    return 0;
}

unsigned SceneHandler::LoadRooms()
{
    return 0;
}

unsigned SceneHandler::LoadCubeLinks()
{
    return 0;
}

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

void SceneHandler::FreeRoomLists() {}

} // namespace RHX
