/*
 * Simulates emitters over a pool of particles that are reused instead of reallocated. On an
 * Update, EmitCount turns elapsed time and rate into a number of births, live particles age and
 * move, dead slots take the births, and the live ones are packed at the front of m_renderAttribs,
 * where SortForCamera can then order them. AnimatedEmitter supplies the parameters, either from
 * key tracks sampled at the emitter's clock or from constants. The pool has to be filled by
 * SetCapacity and the emitter started before anything is born.
 */
#include <rhx/rhx_emitter.h>

#include <rhx/rhx_actor.h>
#include "world/rhx_camera2.h"
#include <rhx/rhx_keytree.h>

#include <algorithm>
#include <cmath>

namespace RHX {

void Particle::Reset()
{
    m_birthTime = 0;
    m_lifetime = -1.0f;
    m_age = 0.0f;
    m_velocity = Vector3D();
    m_position = Vector3D();
}

void Particle::Accelerate(float seconds, const Vector3D& a)
{
    m_velocity = m_velocity + a * seconds;
}

void Particle::Move(float seconds)
{
    m_position = m_position + m_velocity * seconds;
}

float Particle::GetPhase() const
{
    // Age is in milliseconds, so the phase runs through a full cycle in 20000 ms. Seed 0.9 at age
    // 4000 gives 1.1, which wraps to 0.1.
    const float v = m_seed + m_age * 5e-5f;
    return v - std::floor(v);
}

float Particle::LifeFraction() const
{
    if (m_lifetime == 0.0f)
        return 0.0f;
    // Falls from 1 at birth to 0 at the end of life: age 500 of 2000 gives 0.75.
    const float f = 1.0f - m_age / m_lifetime;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

std::int32_t& Emitter::Counter()
{
    // Emitters number themselves in order of creation and start their random state from that
    // number, so they do not share one starting state.
    static std::int32_t counter = 0;
    return counter;
}

Emitter::Emitter(const std::string& name, ObjectType type, Node* parent, Object* owner)
    : Node(name, type, parent, owner), m_random(Counter()++)
{
}

Emitter::~Emitter()
{
    for (Particle* p : m_particles)
        delete p;
}

void Emitter::SetCapacity(std::uint32_t n)
{
    m_capacity = n;
    if (n == 0)
        return;
    // Adds n slots to the pool instead of resizing it to n. Both vectors grow together, so every
    // live particle has a render slot.
    m_particles.reserve(m_particles.size() + n);
    m_renderAttribs.reserve(m_renderAttribs.size() + n);
    for (std::uint32_t i = 0; i < n; ++i) {
        m_particles.push_back(new Particle());
        m_renderAttribs.emplace_back();
    }
}

std::uint32_t Emitter::EmitCount(std::uint32_t time)
{
    if (!m_started)
        return 0;
    const float now = static_cast<float>(time);
    float elapsed = now - m_clock;
    // The first update after Start, when m_clock is -1, and a time that runs backwards both count
    // as no time passed.
    if (m_clock < 0.0f || elapsed < 0.0f)
        elapsed = 0.0f;
    m_elapsed = elapsed;
    m_elapsedSeconds = elapsed / 1000.0f;
    // This runs before m_clockSeconds moves on, so a rate track is read at the previous update's
    // time.
    const float rate = GetRate();
    // A rate of 200 makes one particle per second: 4000 over 50 ms adds 0.05 * 4000 / 200 = 1.
    m_accumulator = static_cast<float>(static_cast<double>(m_accumulator) +
                                       static_cast<double>(m_elapsedSeconds * rate) / 200.0);
    // A rate from a damaged track must not turn into an endless count.
    if (!(m_accumulator >= 0.0f && m_accumulator < 4294967296.0f))
        m_accumulator = 0.0f;
    const auto n = static_cast<std::uint32_t>(m_accumulator);
    // The fraction waits for later updates: 1.7 emits 1 and keeps 0.7. Without the carry, low
    // rates would never emit.
    m_accumulator -= static_cast<float>(n);
    m_clock = now;
    m_clockSeconds = m_clock / 1000.0f;
    return n;
}

void Emitter::Update(std::uint32_t time)
{
    if (m_paused)
        return;
    std::uint32_t n = EmitCount(time);
    m_liveCount = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        Particle& p = *m_particles[i];
        if (p.IsAlive())
            UpdateParticle(p);
        // A slot whose particle has just died can be refilled in the same pass. Births left over
        // once no dead slot remains are dropped, so the pool size caps the number of particles.
        if (p.IsDead() && n > 0) {
            Spawn(p);
            --n;
        }
        if (p.IsAlive()) {
            ParticleRenderAttrib& r = m_renderAttribs[m_liveCount++];
            r.position = p.m_position;
            r.lifeFraction = p.LifeFraction();
            r.phase = p.GetPhase();
            r.velocity = p.m_velocity;
            r.colour = p.m_colour;
        }
    }
}

void Emitter::UpdateParticle(Particle& p)
{
    p.m_age += m_elapsed;
    const Vector3D a = m_drift + GetAcceleration();
    // Velocity changes first, so the move already uses the new speed. Age counts in milliseconds,
    // motion in seconds.
    p.Accelerate(m_elapsedSeconds, a);
    p.Move(m_elapsedSeconds);
    p.m_colour = GetColor();
}

void Emitter::Spawn(Particle& p)
{
    p.Reset();
    p.m_birthTime = static_cast<std::int32_t>(m_clock);
    p.m_seed = TableRandomRange(m_random, 0.0f, 1.0f);
    p.m_age = 0.0f;
    const float minLifetime = GetMinLifetime();
    const float maxLifetime = GetMaxLifetime();
    p.m_lifetime = TableRandomRange(m_random, minLifetime, maxLifetime);
    SpawnVelocityAndPosition(p.m_velocity, p.m_position);
}

void Emitter::SpawnVelocityAndPosition(Vector3D& v, Vector3D& p)
{
    const float minVelocity = GetMinVelocity();
    const float maxVelocity = GetMaxVelocity();
    const float s = TableRandomRange(m_random, minVelocity, maxVelocity);
    // The angle is used as it is, not as a random limit, so directions lie on the surface of a
    // cone around local y. At 90 degrees and speed 2, u starts as (-2, 0, 0) before beta turns it
    // about y.
    const float alpha = DegToRad(GetMaxAngle());
    Vector3D u(-std::sin(alpha) * s, std::cos(alpha) * s, 0.0f);
    const float beta = DegToRad(TableRandomRange(m_random, 0.0f, 360.0f));
    const float ux = u.x;
    u.z = -std::sin(beta) * ux;
    u.x = std::cos(beta) * ux;
    const Matrix4x4& w = m_worldMatrix;
    if (m_localSpace) {
        v = u;
    } else {
        // A direction takes only the rotation and scale part of the world matrix; the position
        // below adds the translation in 12 to 14.
        v.x = (u.x * w[0] + u.y * w[4]) + u.z * w[8];
        v.y = (u.x * w[1] + u.y * w[5]) + u.z * w[9];
        v.z = (u.x * w[2] + u.y * w[6]) + u.z * w[10];
    }
    const float ox = TableRandomSigned(m_random) * GetApertureX() / 2.0f;
    const float oz = TableRandomSigned(m_random) * GetApertureY() / 2.0f;
    // Negates a velocity component that has the same sign as its offset: v.x 1 with ox 0.5 becomes
    // -1.
    if (m_converge) {
        if (v.x * ox > 0.0f)
            v.x = -v.x;
        if (v.z * oz > 0.0f)
            v.z = -v.z;
    }
    if (m_localSpace) {
        p = Vector3D(ox, 0.0f, oz);
    } else {
        p.x = (w[12] + w[0] * ox) + w[8] * oz;
        p.y = (w[13] + w[1] * ox) + w[9] * oz;
        p.z = (w[14] + w[2] * ox) + w[10] * oz;
    }
}

void Emitter::SortForCamera(const Camera2& camera)
{
    if (m_liveCount == 0)
        return;
    // Plane 5 is the near plane with its normal pointing into the view, so the distance grows with
    // depth and the descending sort puts the farthest first, as back-to-front blending needs. The
    // camera must have been updated before.
    const Vector4D& plane = camera.GetPlane(5);
    std::vector<_distance_sorter<ParticleRenderAttrib>> list(m_liveCount);
    for (std::uint32_t i = 0; i < m_liveCount; ++i) {
        const Vector3D& q = m_renderAttribs[i].position;
        list[i].attrib = m_renderAttribs[i];
        list[i].distance = ((plane.x * q.x + plane.y * q.y) + plane.z * q.z) + plane.w;
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.distance > b.distance; });
    for (std::uint32_t i = 0; i < m_liveCount; ++i)
        m_renderAttribs[i] = list[i].attrib;
}

AnimatedEmitter::AnimatedEmitter(const std::string& name, int type, Node* parent, Actor* owner)
    : Emitter(name, static_cast<ObjectType>(type), parent, owner)
{
}

AnimatedEmitter::~AnimatedEmitter()
{
    for (_key_node* t : {m_rateTrack, m_maxAngleTrack, m_apertureXTrack, m_apertureYTrack, m_minVelocityTrack,
                         m_maxVelocityTrack, m_minLifetimeTrack, m_maxLifetimeTrack, m_accelerationTrack})
        delete t;
}

void AnimatedEmitter::Replace(_key_node*& slot, _key_node* track)
{
    // Setting the track that the slot already holds must not delete it. A null track brings the
    // constant back.
    if (slot != track)
        delete slot;
    slot = track;
}

float AnimatedEmitter::Parameter(const _key_node* track, float constant) const
{
    if (!track)
        return constant;
    Vector4D v;
    float base = 0.0f;
    _key_node::Evaluate(v, track, m_clockSeconds, base, false);
    return v.x;
}

float AnimatedEmitter::GetRate()
{
    return Parameter(m_rateTrack, m_rate);
}
float AnimatedEmitter::GetMaxAngle()
{
    return Parameter(m_maxAngleTrack, m_maxAngle);
}
float AnimatedEmitter::GetApertureX()
{
    return Parameter(m_apertureXTrack, m_apertureX);
}
float AnimatedEmitter::GetApertureY()
{
    return Parameter(m_apertureYTrack, m_apertureY);
}
float AnimatedEmitter::GetMinVelocity()
{
    return Parameter(m_minVelocityTrack, m_minVelocity);
}
float AnimatedEmitter::GetMaxVelocity()
{
    return Parameter(m_maxVelocityTrack, m_maxVelocity);
}
float AnimatedEmitter::GetMinLifetime()
{
    return Parameter(m_minLifetimeTrack, m_minLifetime);
}
float AnimatedEmitter::GetMaxLifetime()
{
    return Parameter(m_maxLifetimeTrack, m_maxLifetime);
}

Vector3D AnimatedEmitter::GetAcceleration()
{
    if (!m_accelerationTrack)
        return m_acceleration;
    Vector4D v;
    float base = 0.0f;
    _key_node::Evaluate(v, m_accelerationTrack, m_clockSeconds, base, false);
    return Vector3D(v.x, v.y, v.z);
}

Vector4D AnimatedEmitter::GetColor()
{
    if (!m_alphaTrack)
        return m_colour;
    // The alpha goes into the brightness: m_alpha 0.5 turns (1, 0.8, 0.4) into (0.5, 0.4, 0.2),
    // with w fixed at 1.
    return Vector4D(m_colour.x * m_alpha, m_colour.y * m_alpha, m_colour.z * m_alpha, 1.0f);
}

void AnimatedEmitter::SetSpark()
{
    m_drift = Vector3D(0.0f, -10.0f, 0.0f);
    m_kind = 0;
}

void AnimatedEmitter::SetFire()
{
    m_drift = Vector3D(0.0f, 1.0f, 0.0f);
    m_converge = true;
    m_kind = 1;
}

void AnimatedEmitter::SetSmoke()
{
    m_drift = Vector3D(0.0f, 1.0f, 0.0f);
    m_converge = false;
    m_kind = 2;
}

void AnimatedEmitter::SetSteam()
{
    // m_drift is not touched here, so it keeps whatever was set before.
    m_converge = false;
    m_kind = 3;
}

void AnimatedEmitter::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_liveCount = 0;
    for (Particle* p : m_particles)
        p->Reset();
    m_clock = -1.0f;
    m_accumulator = 0.0f;
}

void AnimatedEmitter::Resume()
{
    // Start does not clear m_paused, so a paused emitter needs Start first and then Resume.
    if (m_started)
        m_paused = false;
}

} // namespace RHX
