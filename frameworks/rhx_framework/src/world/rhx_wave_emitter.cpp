/*
 * Simulates particles that drift along a direction while sine waves push them about, and turns the
 * live ones into render records. Update converts elapsed time into fixed substeps; each one spawns
 * at the head of a ring, drops expired records at its tail and moves the rest. The records are
 * rebuilt once after the last substep. Wave tables and the random position are shared by the
 * emitters, so the numbers one emitter draws depend on what the others have drawn. The presets at
 * the end just set the parameters that spawning, stepping and rendering read.
 */
#include "world/rhx_wave_emitter.h"

#include <rhx/rhx_keytree.h>

#include <cmath>

namespace RHX {

namespace {

float g_waveTables[6][_emitter::kWaveTableSize];

} // namespace

// Filled by position in the preset functions, so a change in field order must be made in each
// initializer too.
struct _emitter::Preset {
    float rate;
    float maxLife;
    float normalSpeed;
    Vector3D aperture;
    Vector3D frequencyMin, frequencyMax;
    Vector3D amplitudeMin, amplitudeMax;
    float speedMin, speedMax;
    float growthMin, growthMax;
    Vector3D colour;
    std::int32_t flag;
};

// Ring and render records get their full size here, so Update never grows them. The shared tables
// are refilled with the same values by each new emitter.
_emitter::_emitter(const std::string& name, int type, Node* parent, Actor* owner)
    : AnimatedEmitter(name, type, parent, owner), m_ring(kRingSize), m_records(kRenderRecords)
{
    m_minTemplate.age = 0.0f;
    m_maxTemplate.age = 0.0f;
    m_minTemplate.speed = 0.1f;
    m_maxTemplate.speed = 0.2f;
    InitWaveTables();
}

// Fills one cycle each of a sine, a triangle, a square, a rising ramp and a falling ramp, then
// half a sine. The literals 512, 1024 and 2048 are tied to the table length.
void _emitter::InitWaveTables()
{
    const float degrees = 3.1415927f / 180.0f;
    for (int i = 0; i < kWaveTableSize; ++i) {
        g_waveTables[0][i] = std::sin(static_cast<float>(i) * 360.0f / 2047.0f * degrees);
        if (i < 512)
            g_waveTables[1][i] = static_cast<float>(i) / 512.0f;
        else if (i < 1024)
            g_waveTables[1][i] = 1.0f - g_waveTables[1][i - 512];
        else
            g_waveTables[1][i] = -g_waveTables[1][i - 1024];
        g_waveTables[2][i] = i < 1024 ? 1.0f : -1.0f;
        g_waveTables[3][i] = static_cast<float>(i) / 2048.0f;
        g_waveTables[4][i] = 1.0f - static_cast<float>(i) / 2048.0f;
        g_waveTables[5][i] = std::sin(static_cast<float>(i) * 180.0f / 2047.0f * degrees);
    }
}

const float* _emitter::WaveTable(int k)
{
    return g_waveTables[k];
}

// Phase counts in whole cycles. With t = 0.5, frequency 1 and phase 0.25 the position is 0.75 *
// 2048 = 1536, where the sine is about -1, giving offset - amplitude. The index k must be 0 to 5.
float _emitter::WaveValue(int k, float t, float offset, float amplitude, float phase, float frequency)
{
    const float position = (t * frequency + phase) * 2048.0f;
    // Outside the integers (or NaN) the wave starts over at entry 0.
    std::int64_t i = 0;
    // Converting a float that int64 cannot hold is undefined, hence the test before the cast.
    if (position > -9.0e18f && position < 9.0e18f)
        i = static_cast<std::int64_t>(position);
    // The mask wraps the index, negative ones included, and works because the table length is a
    // power of two.
    return g_waveTables[k][i & (kWaveTableSize - 1)] * amplitude + offset;
}

std::int32_t& _emitter::RandomPosition()
{
    static std::int32_t position = 0;
    return position;
}

float _emitter::Random()
{
    return TableRandom(RandomPosition());
}

float _emitter::RandomSigned()
{
    return TableRandomSigned(RandomPosition());
}

// Short frames add up until a step is due. Then the count is rounded up and the accumulator
// cleared, so no remainder is carried: 2.5 steps' worth gives 3.
std::uint32_t _emitter::SubstepCount(float dt)
{
    m_stepAccumulator += dt;
    if (!(m_stepAccumulator >= kStepSeconds))
        return 0;
    const float whole = m_stepAccumulator / kStepSeconds;
    // Compared as a float first, so a huge dt never reaches the integer cast.
    const std::uint32_t steps = whole >= kMaxSteps ? kMaxSteps : static_cast<std::uint32_t>(whole) + 1;
    m_stepAccumulator = 0.0f;
    return steps < kMaxSteps ? steps : kMaxSteps;
}

// Overwrites a ring slot that may hold an older particle, so the motion state is set anew. The
// numbers are drawn from the shared position, and changing their order changes the look of the
// effect.
void _emitter::SpawnRecord(WaveParticle& r)
{
    const Matrix4x4& w = m_worldMatrix;
    const float s1 = RandomSigned();
    const float s2 = RandomSigned();
    const float s3 = RandomSigned();
    // The aperture's z runs along the matrix's second row, the emission axis, and its y along the
    // third.
    const Vector3D l(m_aperture.x * s1, m_aperture.z * s2, m_aperture.y * s3);
    const Vector3D row0(w[0], w[1], w[2]);
    const Vector3D row1(w[4], w[5], w[6]);
    const Vector3D row2(w[8], w[9], w[10]);
    const Vector3D row3(w[12], w[13], w[14]);
    const Vector3D n = row1 * m_normalSpeed;
    const Vector3D o = row0 * l.x + row1 * l.y + row2 * l.z;
    r.position = o + row3;
    r.velocity = Vector3D();
    // m_normalSpeed shapes the cone and is not a speed. Along the emission axis, 8 with a sideways
    // offset of 2 gives (-2, 8), converging on a point ahead; -19 with 2.4 gives (2.4, 19),
    // spreading from a point behind.
    r.direction = (m_normalSpeed > 0.0f ? n - o : o - n).Normalized();
    // Two axes at right angles to the direction, along which the side waves act.
    r.axisB = Vector3D::Cross(r.direction, row0).Normalized();
    r.axisA = Vector3D::Cross(r.axisB, r.direction).Normalized();
    r.age = 0.0f;
    auto between = [](float a, float b) {
        const float t = Random();
        return a * (1.0f - t) + b * t;
    };
    r.speed = between(m_minTemplate.speed, m_maxTemplate.speed);
    r.speedGrowth = between(m_minTemplate.speedGrowth, m_maxTemplate.speedGrowth);
    for (float& phase : r.phases)
        phase = Random();
    for (int k = 0; k < 3; ++k)
        r.frequencies[k] = between(m_minTemplate.frequencies[k], m_maxTemplate.frequencies[k]);
    for (int k = 0; k < 3; ++k)
        r.amplitudes[k] = between(m_minTemplate.amplitudes[k], m_maxTemplate.amplitudes[k]);
}

// Velocity is rebuilt from age on each call, not accumulated, and is added to the position without
// dt. Speeds, wind and amplitudes are therefore distances per substep, and a different step length
// would change the motion.
void _emitter::StepRecord(WaveParticle& r, float dt, const Vector3D& wind, float gravity)
{
    const float c = WaveValue(0, r.age, 0.0f, r.amplitudes[0], r.phases[0], r.frequencies[0]);
    const float d = WaveValue(0, r.age, 0.0f, r.amplitudes[1], r.phases[1], r.frequencies[1]);
    const float e = WaveValue(0, r.age, 0.0f, r.amplitudes[2], r.phases[2], r.frequencies[2]);
    const float g = r.speed + r.age * r.speedGrowth;
    r.velocity = r.direction * g + (r.axisA * c + r.axisB * d + r.direction * e) + wind;
    // The pull grows with age: gravity 0.1 at age 0.5 takes 0.05 off y.
    r.velocity.y -= r.age * gravity;
    r.position = r.position + r.velocity;
    r.age += dt;
}

void _emitter::Update(std::uint32_t time)
{
    m_previousTime = m_time;
    m_time = static_cast<std::int32_t>(time);
    const float dt =
        static_cast<float>(static_cast<std::uint32_t>(m_time) - static_cast<std::uint32_t>(m_previousTime)) /
        1000.0f;
    const std::uint32_t steps = SubstepCount(dt);
    float r = m_waveRate;
    if (m_rateTrack) {
        Vector4D v;
        float base = 0.0f;
        _key_node::Evaluate(v, m_rateTrack, static_cast<float>(time) / 1000.0f, base, false);
        // The track can lower the rate but not raise it; a negative value is caught by the due > 0
        // test below.
        r *= v.x > 1.0f ? 1.0f : v.x;
    }
    for (std::uint32_t step = 0; step < steps; ++step) {
        // Fractions build up until a whole particle is due. A rate of 30 adds 0.75 a step, so one
        // is spawned every second step; a rate of 100 adds 2.5 and spawns two each step.
        m_emission += r / 40.0f;
        // At most a ring's worth a step, whatever a track says.
        const float due =
            m_emission < static_cast<float>(kRingSize) ? m_emission : static_cast<float>(kRingSize);
        const auto count = due > 0.0f ? static_cast<std::uint32_t>(due) : 0u;
        for (std::uint32_t i = 0; i < count; ++i) {
            SpawnRecord(m_ring[m_head]);
            if (m_live < kRingSize - 1)
                ++m_live;
            m_head = NextIndex(m_head);
        }
        if (!(m_emission < 1.0f))
            m_emission = 0.0f;
        // A copy, because the loop lowers m_live while it counts.
        const std::uint32_t visit = m_live;
        std::uint32_t index = m_tail;
        for (std::uint32_t k = 0; k < visit; ++k) {
            WaveParticle& record = m_ring[index];
            // Records lie in order of birth and age equally, so the expired ones come first and
            // moving the tail removes just those.
            if (record.age > m_maxLife) {
                --m_live;
                m_tail = NextIndex(m_tail);
            } else {
                StepRecord(record, kStepSeconds, m_wind, m_gravity);
            }
            index = NextIndex(index);
        }
    }
    // Without a substep nothing has moved, and the earlier records stay valid.
    if (steps > 0)
        BuildRenderRecords();
}

void _emitter::BuildRenderRecords()
{
    std::uint32_t written = 0;
    std::uint32_t index = m_tail;
    for (std::uint32_t k = 0; k < m_live; ++k) {
        const WaveParticle& r = m_ring[index];
        index = NextIndex(index);
        // A record can reach m_maxLife in the last substep and is dropped by Update later, so it
        // is skipped here. This also avoids a division by zero when m_maxLife is 0.
        if (!(r.age < m_maxLife))
            continue;
        const float f = r.age / m_maxLife;
        ParticleRenderAttrib& out = m_records[written++];
        out.position = r.position;
        out.lifeFraction = 1.0f - f;
        out.velocity = r.velocity;
        // The phase field carries the size: from 2.5 at birth to 1 at death, it is 1.75 at half
        // life.
        out.phase = m_sizeAtBirth + (m_sizeAtDeath - m_sizeAtBirth) * f;
    }
    m_liveCount = written;
}

// Keeps the colour's alpha and leaves sizes, gravity and m_soot alone, so values set by an earlier
// preset persist unless the caller writes them. Particles already in flight keep their drawn
// speeds and waves but follow the new m_maxLife.
void _emitter::Apply(const Preset& p)
{
    m_waveRate = p.rate;
    m_maxLife = p.maxLife;
    m_normalSpeed = p.normalSpeed;
    m_aperture = p.aperture;
    const Vector3D* ranges[4] = {&p.frequencyMin, &p.frequencyMax, &p.amplitudeMin, &p.amplitudeMax};
    for (int k = 0; k < 3; ++k) {
        m_minTemplate.frequencies[k] = ranges[0]->Data()[k];
        m_maxTemplate.frequencies[k] = ranges[1]->Data()[k];
        m_minTemplate.amplitudes[k] = ranges[2]->Data()[k];
        m_maxTemplate.amplitudes[k] = ranges[3]->Data()[k];
    }
    m_minTemplate.speed = p.speedMin;
    m_maxTemplate.speed = p.speedMax;
    m_minTemplate.speedGrowth = p.growthMin;
    m_maxTemplate.speedGrowth = p.growthMax;
    m_colour = Vector4D(p.colour.x, p.colour.y, p.colour.z, m_colour.w);
    m_presetFlag = p.flag;
}

void _emitter::ApplySootPreset()
{
    static const Preset soot{30.0f,
                             3.0f,
                             100.0f,
                             {2.1f, 2.1f, 0.0f},
                             {0.1f, 0.1f, 0.1f},
                             {2.5f, 2.5f, 2.0f},
                             {0.1f, 0.1f, 0.1f},
                             {0.2f, 0.2f, 0.2f},
                             0.05f,
                             0.1f,
                             0.0f,
                             0.1f,
                             {2.0f, 0.8f, 0.2f},
                             1};
    Apply(soot);
    m_soot = 1;
}

// Zero amplitudes switch the waves off. With -0.01 an offset of 0.02 gives the direction (0.02,
// 0.01), so particles fan out widely.
void _emitter::SetSpark()
{
    static const Preset spark{40.0f,
                              1.0f,
                              -0.01f,
                              {0.02f, 0.02f, 0.0f},
                              {0.1f, 0.1f, 0.1f},
                              {1.5f, 1.5f, 1.0f},
                              {0.0f, 0.0f, 0.0f},
                              {0.0f, 0.0f, 0.0f},
                              0.01f,
                              0.05f,
                              0.0f,
                              0.0f,
                              {1.0f, 0.4f, 0.1f},
                              1};
    Apply(spark);
    m_gravity = 0.1f;
}

// Particles converge and speed up with age while shrinking; the waves are off.
void _emitter::SetFire()
{
    static const Preset fire{100.0f,
                             1.0f,
                             8.0f,
                             {2.0f, 2.0f, 0.0f},
                             {0.1f, 0.1f, 0.0f},
                             {0.2f, 0.2f, 0.0f},
                             {0.0f, 0.0f, 0.0f},
                             {0.0f, 0.0f, 0.0f},
                             0.1f,
                             0.2f,
                             0.1f,
                             0.3f,
                             {2.0f, 0.8f, 0.2f},
                             0};
    Apply(fire);
    m_sizeAtBirth = 2.5f;
    m_sizeAtDeath = 1.0f;
}

// The growth is negative, yet the speed stays positive for the whole life: at worst 0.01 - 4 *
// 0.002 = 0.002.
void _emitter::SetSmoke()
{
    static const Preset smoke{40.0f,
                              4.0f,
                              -19.0f,
                              {2.4f, 2.4f, 2.0f},
                              {0.05f, 0.05f, 0.0f},
                              {1.1f, 1.1f, 0.0f},
                              {0.02f, 0.02f, 0.0f},
                              {0.04f, 0.04f, 0.001f},
                              0.01f,
                              0.2f,
                              -0.001f,
                              -0.002f,
                              {0.4f, 0.4f, 0.4f},
                              0};
    Apply(smoke);
    m_sizeAtBirth = 2.1f;
    m_sizeAtDeath = 20.0f;
}

} // namespace RHX
