// The optical-flow calculator's buffer path against its host path on the
// small pinwheel video.

#include "motionfield_fixture.h"

#include <gtest/gtest.h>

namespace {

} // namespace
