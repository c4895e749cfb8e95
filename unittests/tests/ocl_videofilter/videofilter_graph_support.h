#pragma once
// Helpers of the video-processing graph tests.

#include <ocl_videofilter/node.h>

#include <string>

namespace vftest {

// The text of the scene error that processing the node raises, or "no error".
inline std::string sceneErrorOf(Node& node)
{
    try {
        node.process();
    } catch (const SceneError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace vftest
