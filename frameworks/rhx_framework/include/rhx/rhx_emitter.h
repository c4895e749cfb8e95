#pragma once
// Particle emitters: scene nodes (type EMITTER or EMITTER2) that emit, age,
// move and colour a fixed pool of particles and keep one render record per
// live particle.
//
// Emitter holds the pool and the simulation; AnimatedEmitter supplies the
// emission parameters, the acceleration and the colour, each a constant or
// a key tree evaluated at the emitter's clock (seconds, no looping).
//
// Rates: a rate r emits r / 200 particles per second on average; the
// fraction left over is carried to the next update. The first update after
// Start only sets the clock, and an update earlier than the clock counts no
// time. Lifetimes are milliseconds, velocities units per second.
//
// Random numbers come from the engine's table sequence: the n-th emitter
// constructed in the module starts at position n. The pool is allocated by
// SetCapacity; Update allocates nothing. No locks: one emitter is updated by
// one thread at a time, and emitters are constructed by the loading thread.

#include <rhx/rhx_mesh.h>
#include <rhx/rhx_node.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Actor;
class Camera2;
struct _key_node;

class Particle {
public:
    Particle() { Reset(); }
    virtual ~Particle() = default;

    // Birth time 0, lifetime -1 (dead), age 0, velocity and position 0; the
    // colour stays.
    virtual void Reset();
    virtual void Accelerate(float seconds, const Vector3D& acceleration);
    virtual void Move(float seconds);
    virtual bool IsAlive() const { return m_lifetime >= m_age; }
    virtual bool IsDead() const { return m_age > m_lifetime; }
    // Fractional part of seed + age * 5e-5.
    virtual float GetPhase() const;
    // 1 - age / lifetime clamped to [0, 1]; 0 for a zero lifetime.
    float LifeFraction() const;

    float m_seed = 0.0f;
    std::int32_t m_birthTime = 0;
    float m_lifetime = -1.0f;
    float m_age = 0.0f;
    Vector3D m_velocity;
    Vector3D m_position;
    Vector4D m_colour{0.0f, 0.0f, 0.0f, 1.0f};
};

struct ParticleRenderAttrib {
    Vector3D position;
    float lifeFraction = 0.0f;
    Vector3D velocity;
    float phase = 0.0f;
    Vector4D colour;
};

template <typename T> struct _distance_sorter {
    T attrib;
    float distance;
};

class Emitter : public Node {
public:
    Emitter(const std::string& name, ObjectType type, Node* parent, Object* owner);
    ~Emitter() override;

    // Appends n particles and render records (reserving once).
    virtual void SetCapacity(std::uint32_t n);
    // Emits, ages and moves for a time in milliseconds; the first live-count
    // render records then describe the live particles.
    virtual void Update(std::uint32_t time);
    // Orders the live render records farthest first from the camera's near
    // plane.
    virtual void SortForCamera(const Camera2& camera);
    // Whole particles due since the previous call; advances the clock.
    virtual std::uint32_t EmitCount(std::uint32_t time);
    virtual void Spawn(Particle& p);
    virtual void SpawnVelocityAndPosition(Vector3D& velocity, Vector3D& position);
    virtual void UpdateParticle(Particle& p);
    virtual float GetRate() = 0;
    virtual float GetMaxAngle() = 0;
    virtual float GetApertureX() = 0;
    virtual float GetApertureY() = 0;
    virtual float GetMinVelocity() = 0;
    virtual float GetMaxVelocity() = 0;
    virtual float GetMinLifetime() = 0;
    virtual float GetMaxLifetime() = 0;
    virtual Vector3D GetAcceleration() = 0;
    virtual Vector4D GetColor() = 0;

    bool IsStarted() const { return m_started; }
    bool IsPaused() const { return m_paused; }
    bool IsConverging() const { return m_converge; }
    const Vector3D& GetDrift() const { return m_drift; }
    void SetDrift(const Vector3D& drift) { m_drift = drift; }
    void SetConverging(bool converge) { m_converge = converge; }
    void SetLocalSpace(bool local) { m_localSpace = local; }

    // Emitters constructed in this module so far.
    static std::int32_t& Counter();

    std::string m_fileName;
    std::int32_t m_kind = 0; // 0 spark, 1 fire, 2 smoke, 3 steam
    std::uint32_t m_liveCount = 0;
    std::int32_t m_random = 0;
    bool m_started = false;
    bool m_paused = false;
    bool m_localSpace = false;
    bool m_converge = false;
    float m_clock = -1.0f;
    float m_clockSeconds = 0.0f;
    float m_elapsed = 0.0f;
    float m_elapsedSeconds = 0.0f;
    float m_accumulator = 0.0f;
    Vector3D m_drift;
    Vector4D m_colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t m_capacity = 0;
    std::vector<Particle*> m_particles;
    std::vector<ParticleRenderAttrib> m_renderAttribs;
    Mesh m_meshNodes[20]; // for a renderer; unused here
};

class AnimatedEmitter : public Emitter {
public:
    AnimatedEmitter(const std::string& name, int type, Node* parent, Actor* owner);
    ~AnimatedEmitter() override; // frees the nine key trees

    // Supplied by the deliverable that loads scenes: a new emitter of the
    // deliverable's class from exactly these arguments.
    static AnimatedEmitter* Create(const std::string& name, int type, Node* parent, Actor* owner);

    float GetRate() override;
    float GetMaxAngle() override;
    float GetApertureX() override;
    float GetApertureY() override;
    float GetMinVelocity() override;
    float GetMaxVelocity() override;
    float GetMinLifetime() override;
    float GetMaxLifetime() override;
    Vector3D GetAcceleration() override;
    // With an alpha track on the node: the colour's rgb times the node's
    // alpha, alpha 1; otherwise the colour as stored.
    Vector4D GetColor() override;

    virtual void SetApertureX(float v) { m_apertureX = v; }
    virtual void SetApertureY(float v) { m_apertureY = v; }
    // Drift (0, -10, 0), kind 0.
    virtual void SetSpark();
    // Drift (0, 1, 0), converging, kind 1.
    virtual void SetFire();
    // Drift (0, 1, 0), not converging, kind 2.
    virtual void SetSmoke();
    // Not converging, kind 3; the drift stays.
    virtual void SetSteam();

    void SetRate(float v) { m_rate = v; }
    void SetMaxAngle(float v) { m_maxAngle = v; }
    void SetMinVelocity(float v) { m_minVelocity = v; }
    void SetMaxVelocity(float v) { m_maxVelocity = v; }
    void SetMinLifetime(float v) { m_minLifetime = v; }
    void SetMaxLifetime(float v) { m_maxLifetime = v; }
    void SetAcceleration(const Vector3D& v) { m_acceleration = v; }
    void SetColor(const Vector4D& c) { m_colour = c; }
    // Each frees the tree it had and keeps the new one.
    void SetRateTrack(_key_node* track) { Replace(m_rateTrack, track); }
    void SetMaxAngleTrack(_key_node* track) { Replace(m_maxAngleTrack, track); }
    void SetApertureXTrack(_key_node* track) { Replace(m_apertureXTrack, track); }
    void SetApertureYTrack(_key_node* track) { Replace(m_apertureYTrack, track); }
    void SetMinVelocityTrack(_key_node* track) { Replace(m_minVelocityTrack, track); }
    void SetMaxVelocityTrack(_key_node* track) { Replace(m_maxVelocityTrack, track); }
    void SetMinLifetimeTrack(_key_node* track) { Replace(m_minLifetimeTrack, track); }
    void SetMaxLifetimeTrack(_key_node* track) { Replace(m_maxLifetimeTrack, track); }
    void SetAccelerationTrack(_key_node* track) { Replace(m_accelerationTrack, track); }
    bool HasRateTrack() const { return m_rateTrack != nullptr; }
    const _key_node* GetRateTrack() const { return m_rateTrack; }

    // Once: started, no live records, every particle reset, clock -1,
    // accumulator 0.
    void Start();
    // Clears the paused flag of a started emitter.
    void Resume();

    std::string m_rateTrackName;
    _key_node* m_rateTrack = nullptr;
    _key_node* m_maxAngleTrack = nullptr;
    _key_node* m_apertureXTrack = nullptr;
    _key_node* m_apertureYTrack = nullptr;
    _key_node* m_minVelocityTrack = nullptr;
    _key_node* m_maxVelocityTrack = nullptr;
    _key_node* m_minLifetimeTrack = nullptr;
    _key_node* m_maxLifetimeTrack = nullptr;
    _key_node* m_accelerationTrack = nullptr;
    float m_rate = 0.0f;
    float m_maxAngle = 0.0f;
    float m_apertureX = 0.0f;
    float m_apertureY = 0.0f;
    float m_minVelocity = 0.0f;
    float m_maxVelocity = 0.0f;
    float m_minLifetime = 0.0f;
    float m_maxLifetime = 0.0f;
    Vector3D m_acceleration;

private:
    static void Replace(_key_node*& slot, _key_node* track);
    float Parameter(const _key_node* track, float constant) const;
};

} // namespace RHX
