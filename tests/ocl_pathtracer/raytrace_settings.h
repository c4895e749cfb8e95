#pragma once
// The ray-tracing test's three settings records. Each calculator copies them
// byte for byte into read-only OpenCL buffers that the kernels read, so their
// layouts are fixed: host byte order, no padding, 24, 32 and 64 bytes.
//
// The test sends the words it gives no meaning (switches 5 and 6, light
// vectors 1 and 3) as zeros; the factory functions below build the records
// with the test's values.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qx {
namespace rt {

struct RenderParams {
    float values[4];
    float reserved[2];
};

struct RenderSwitches {
    // 1: the backward stack pass walks the path levels down while the level
    // is above 1; otherwise while it is above 0.
    std::int32_t stackFloorFlag;
    // 1: the accumulation index advances from frame to frame; otherwise
    // every frame starts anew.
    std::int32_t progressive;
    // 1: the tone-mapping pass runs.
    std::int32_t toneMappingOn;
    // Path levels (iterations of the bounce loop).
    std::int32_t bounceCount;
    // Passes per frame (iterations of the outer sample loop).
    std::int32_t samplesPerFrame;
    std::int32_t reserved5;
    std::int32_t reserved6;
    std::int32_t reserved7;
};

struct LightParams {
    float position[4];
    float reserved1[4];
    // Unit vector from the origin towards the light, w 0.
    float direction[4];
    float reserved3[4];
};

static_assert(sizeof(RenderParams) == 24 && offsetof(RenderParams, reserved) == 16, "RenderParams: 24 bytes");
static_assert(sizeof(RenderSwitches) == 32 && offsetof(RenderSwitches, samplesPerFrame) == 16 &&
                  offsetof(RenderSwitches, reserved7) == 28,
              "RenderSwitches: eight int32");
static_assert(sizeof(LightParams) == 64 && offsetof(LightParams, direction) == 32,
              "LightParams: four vectors of four floats");
static_assert(std::is_trivially_copyable<RenderParams>::value &&
                  std::is_trivially_copyable<RenderSwitches>::value &&
                  std::is_trivially_copyable<LightParams>::value,
              "copied byte for byte to the device");

// (8000, 5, 2, 2.5) and two zeros.
inline RenderParams testRenderParams()
{
    return RenderParams{{8000.0f, 5.0f, 2.0f, 2.5f}, {0.0f, 0.0f}};
}

// Stack floor 1, not progressive, tone mapping on, two bounces, one sample
// per frame.
inline RenderSwitches testRenderSwitches()
{
    return RenderSwitches{1, 0, 1, 2, 1, 0, 0, 0};
}

// The light at (8.5, 16.96, 6.34); its direction is that point's unit
// vector from the origin, in single precision.
inline LightParams testLight()
{
    return LightParams{{8.5f, 16.96f, 6.34f, 1.0f},
                       {0.0f, 0.0f, 0.0f, 0.0f},
                       {0.42495373f, 0.8479076f, 0.31696549f, 0.0f},
                       {0.0f, 0.0f, 0.0f, 0.0f}};
}

} // namespace rt
} // namespace qx
