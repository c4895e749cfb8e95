#pragma once
// The ray-tracing test's three settings records. Every calculator copies
// them byte for byte into read-only device buffers when it loads the scene,
// so their layouts are fixed: host byte order, no padding. Fields the test
// leaves unset are zero.

#include <cstddef>
#include <cstdint>

// Six floats that only the kernels read.
struct RenderParams {
    float values[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// Eight int32; the host also reads the first five.
struct RenderSwitches {
    // 1: the backward stack pass walks the path levels down while the level
    // is above 1; otherwise while it is above 0.
    int32_t stackFloorFlag = 0;
    // 1: the accumulation index advances from frame to frame; otherwise
    // every frame starts anew.
    int32_t progressive = 0;
    // 1: the tone-mapping pass runs.
    int32_t toneMappingOn = 0;
    // Path levels (iterations of the bounce loop).
    int32_t bounceCount = 0;
    // Passes per frame.
    int32_t samplesPerFrame = 0;
    int32_t reserved[3] = {0, 0, 0};
};

// Four vectors of four floats: the light's position (w 1), an unused
// vector, the unit direction from the origin towards the position (w 0), an
// unused vector.
struct LightParams {
    float position[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float reserved1[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float direction[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float reserved3[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

static_assert(sizeof(RenderParams) == 24, "RenderParams: six floats");
static_assert(sizeof(RenderSwitches) == 32 && offsetof(RenderSwitches, samplesPerFrame) == 16,
              "RenderSwitches: eight int32");
static_assert(sizeof(LightParams) == 64 && offsetof(LightParams, direction) == 32,
              "LightParams: position, -, direction, -");
