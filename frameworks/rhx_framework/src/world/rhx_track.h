#pragma once
// In-memory tracks with integer millisecond key times: a KeyframeSequence
// holds the keys (times ascending, `components` floats each, arrays sized
// once) and an AnimationTrack interprets it by kind. A sequence caches the
// segment found last, so forward-running queries cost one step per passed
// key; one sequence is queried by one thread at a time.

#include <rhx/rhx_node.h>

#include <cstdint>
#include <vector>

namespace RHX {

class KeyframeSequence : public Object {
public:
    KeyframeSequence() : Object(KEYFRAME_SEQUENCE, "") {}
    ~KeyframeSequence() override = default;

    // Sizes the arrays once for count keys of components floats (count >= 1).
    void Allocate(std::int32_t count, std::int32_t components);
    void SetKey(std::int32_t index, std::int32_t time, const float* values);
    // -1 before the first key, 1 at or after the last, else 0.
    int RangeCheck(std::int32_t t) const;
    // Index of the segment holding t; restarts from key 0 unless t lies past
    // the cached key.
    std::int32_t FindSegment(std::int32_t t);
    // The keys around t and the fraction between them; key 0 twice with 0
    // before the range, the last key twice with 1 at or after it.
    void GetKeys(std::int32_t t, const float*& a, const float*& b, float& f);

    std::int32_t m_cursor = 0;
    std::int32_t m_components = 0;
    std::int32_t m_count = 0;
    std::vector<std::int32_t> m_times;
    std::vector<float> m_values;
};

class AnimationTrack : public Object {
public:
    enum Kind : std::uint32_t { ORIENTATION = 268, SCALE = 270, POSITION = 275, VISIBILITY = 276 };

    AnimationTrack() : Object(ANIMATION_TRACK, "") {}
    ~AnimationTrack() override; // deletes the sequence

    std::int32_t LocalTime(std::int32_t t) const { return t - m_timeOffset; }
    int RangeCheck(std::int32_t t) const { return m_sequence->RangeCheck(LocalTime(t)); }
    // Interpolated keys for the matching kind; otherwise (1, 1, 1), (0, 0, 0),
    // the identity and true.
    Vector3D GetScale(std::int32_t t);
    Vector3D GetPosition(std::int32_t t);
    Quaternion GetOrientation(std::int32_t t);
    // The earlier key's first value above 0.5, not interpolated.
    bool GetVisibility(std::int32_t t);

    std::uint32_t m_kind = 0;
    std::int32_t m_timeOffset = 0;
    KeyframeSequence* m_sequence = nullptr;

private:
    Vector3D Interpolate3(std::int32_t t);
};

} // namespace RHX
