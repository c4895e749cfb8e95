#pragma once
// The wave-driven emitter: an AnimatedEmitter whose particles live in a
// fixed ring of kRingSize records, advance in fixed steps of 25 ms (at most
// 5 per update) and wobble with sine waves across two side axes and along
// their direction of flight. Each step spawns rate / 40 particles (the
// fraction carried, an accumulator of 1 or more cleared after spawning);
// the live count stops at kRingSize - 1 while new particles keep
// overwriting the record at the head. The render records hold position,
// remaining life fraction, velocity and size (in the phase field).
//
// The six wave tables (sine, triangle, square, two ramps, half sine) are
// module-wide and refilled by every constructor; the random numbers of all
// wave-driven emitters come from one module-wide table-sequence position.
// Update allocates nothing.

#include <rhx/rhx_emitter.h>

#include <cstdint>
#include <vector>

namespace RHX {

class _emitter : public AnimatedEmitter {
public:
    static constexpr std::uint32_t kRingSize = 1024;
    static constexpr std::uint32_t kRenderRecords = 4096;
    static constexpr int kWaveTableSize = 2048;
    static constexpr float kStepSeconds = 0.025f;
    static constexpr std::uint32_t kMaxSteps = 5;

    struct WaveParticle {
        Vector3D position;
        Vector3D velocity;
        Vector3D axisA;
        Vector3D axisB;
        Vector3D direction;
        float age = 3.4028235e38f; // dead
        float phases[3] = {0.0f, 0.0f, 0.0f};
        float frequencies[3] = {0.0f, 0.0f, 0.0f};
        float amplitudes[3] = {0.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        float speedGrowth = 0.0f;
    };

    _emitter(const std::string& name, int type, Node* parent, Actor* owner);
    ~_emitter() override = default;

    void SetCapacity(std::uint32_t) override {} // the ring is fixed
    void Update(std::uint32_t time) override;
    void SortForCamera(const Camera2&) override {}
    void SetApertureX(float v) override { m_aperture.x = v; }
    void SetApertureY(float v) override { m_aperture.z = v; }
    void SetSpark() override;
    void SetFire() override;
    void SetSmoke() override;
    void ApplySootPreset();

    // Fills the six module-wide tables.
    static void InitWaveTables();
    static const float* WaveTable(int k);
    // Table k at ((t * frequency + phase) * 2048) modulo 2048, times the
    // amplitude, plus the offset.
    static float WaveValue(int k, float t, float offset, float amplitude, float phase, float frequency);
    // The module-wide sequence position of all wave-driven emitters.
    static std::int32_t& RandomPosition();
    static float Random();
    static float RandomSigned();
    static std::uint32_t NextIndex(std::uint32_t i) { return (i + 1) % kRingSize; }

    // Adds dt seconds to the step accumulator: no step below 25 ms, else the
    // whole steps plus 1, at most 5, and the accumulator is cleared.
    std::uint32_t SubstepCount(float dt);
    void SpawnRecord(WaveParticle& record);
    static void StepRecord(WaveParticle& record, float dt, const Vector3D& wind, float gravity);
    void BuildRenderRecords();

    const std::vector<WaveParticle>& Ring() const { return m_ring; }
    const std::vector<ParticleRenderAttrib>& RenderRecords() const { return m_records; }
    std::uint32_t LiveCount() const { return m_live; }

    std::vector<WaveParticle> m_ring;
    std::vector<ParticleRenderAttrib> m_records;
    std::int32_t m_soot = 0;
    WaveParticle m_minTemplate;
    WaveParticle m_maxTemplate;
    Vector3D m_wind{0.08f, 0.0f, 0.0f};
    Vector3D m_aperture;
    float m_normalSpeed = 1.0f;
    float m_maxLife = 1.0f;
    float m_waveRate = 1.0f;
    float m_gravity = 0.0f;
    float m_sizeAtBirth = 1.0f;
    float m_sizeAtDeath = 1.0f;
    std::int32_t m_presetFlag = 0;
    std::uint32_t m_head = 0;
    std::uint32_t m_tail = 0;
    std::uint32_t m_live = 0;
    float m_emission = 0.0f;
    float m_stepAccumulator = 0.0f;
    std::int32_t m_time = 0;
    std::int32_t m_previousTime = 0;

private:
    struct Preset;
    void Apply(const Preset& preset);
};

} // namespace RHX
