/*
 * Stores animation keys in flat arrays and turns a time into a value. A track shifts the time by
 * its offset, asks its sequence for the two surrounding keys and a fraction, and blends them
 * according to its kind. The lookup moves the cached cursor, so even reading a value changes the
 * sequence.
 */
#include "world/rhx_track.h"

namespace RHX {

void KeyframeSequence::Allocate(std::int32_t count, std::int32_t components)
{
    m_count = count;
    m_components = components;
    m_cursor = 0;
    m_times.assign(static_cast<std::size_t>(count), 0);
    m_values.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(components), 0.0f);
}

void KeyframeSequence::SetKey(std::int32_t index, std::int32_t time, const float* values)
{
    m_times[index] = time;
    for (std::int32_t c = 0; c < m_components; ++c)
        m_values[static_cast<std::size_t>(index) * m_components + c] = values[c];
}

// With a single key the answer is -1 or 1, so GetKeys never searches a segment that does not
// exist.
int KeyframeSequence::RangeCheck(std::int32_t t) const
{
    if (t < m_times[0])
        return -1;
    if (t >= m_times[m_count - 1])
        return 1;
    return 0;
}

// Expects t inside the range and at least two keys. A time equal to an inner key belongs to the
// segment ending there: with keys at 0, 100 and 200, t = 100 gives segment 0.
std::int32_t KeyframeSequence::FindSegment(std::int32_t t)
{
    std::int32_t i = m_cursor;
    if (m_times[i] >= t)
        i = 0;
    while (i < m_count - 2 && m_times[i + 1] < t)
        ++i;
    m_cursor = i;
    return i;
}

void KeyframeSequence::GetKeys(std::int32_t t, const float*& a, const float*& b, float& f)
{
    const int range = RangeCheck(t);
    if (range != 0) {
        const std::int32_t k = range < 0 ? 0 : m_count - 1;
        a = b = &m_values[static_cast<std::size_t>(k) * m_components];
        f = range < 0 ? 0.0f : 1.0f;
        return;
    }
    const std::int32_t i = FindSegment(t);
    a = &m_values[static_cast<std::size_t>(i) * m_components];
    b = &m_values[static_cast<std::size_t>(i + 1) * m_components];
    // Keys at 100 and 300 with t = 150 give 50 / 200 = 0.25.
    f = static_cast<float>(t - m_times[i]) / static_cast<float>(m_times[i + 1] - m_times[i]);
}

AnimationTrack::~AnimationTrack()
{
    delete m_sequence;
}

// The sequence needs at least three components per key.
Vector3D AnimationTrack::Interpolate3(std::int32_t t)
{
    const float* a = nullptr;
    const float* b = nullptr;
    float f = 0.0f;
    m_sequence->GetKeys(LocalTime(t), a, b, f);
    return Vector3D(a[0] * (1.0f - f) + b[0] * f, a[1] * (1.0f - f) + b[1] * f, a[2] * (1.0f - f) + b[2] * f);
}

Vector3D AnimationTrack::GetScale(std::int32_t t)
{
    return m_kind == SCALE ? Interpolate3(t) : Vector3D(1.0f, 1.0f, 1.0f);
}

Vector3D AnimationTrack::GetPosition(std::int32_t t)
{
    return m_kind == POSITION ? Interpolate3(t) : Vector3D(0.0f, 0.0f, 0.0f);
}

Quaternion AnimationTrack::GetOrientation(std::int32_t t)
{
    if (m_kind != ORIENTATION)
        return Quaternion();
    const float* a = nullptr;
    const float* b = nullptr;
    float f = 0.0f;
    m_sequence->GetKeys(LocalTime(t), a, b, f);
    // Keys are stored as x, y, z, w; the constructor takes w first.
    return Quaternion::Slerp(Quaternion(a[3], a[0], a[1], a[2]), Quaternion(b[3], b[0], b[1], b[2]), f);
}

bool AnimationTrack::GetVisibility(std::int32_t t)
{
    if (m_kind != VISIBILITY)
        return true;
    const float* a = nullptr;
    const float* b = nullptr;
    float f = 0.0f;
    m_sequence->GetKeys(LocalTime(t), a, b, f);
    return a[0] > 0.5f;
}

} // namespace RHX
