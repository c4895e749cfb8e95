// Particle emitters: emission counts over time, spawning in local and world
// space, the type presets, particle ageing and colour, the camera sort, and
// the wave-driven emitter's fixed steps, spawn rates, ring and tables.

#include "rhx_test_support.h"

#include "world/rhx_camera2.h"
#include <rhx/rhx_emitter.h>
#include "world/rhx_wave_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A started emitter of n particles with constant parameters: rate, lifetime
// 10 s, speed 1, aperture 2 x 2.
std::unique_ptr<RHX::AnimatedEmitter> Started(float rate, std::uint32_t n = 100)
{
    auto e = std::make_unique<RHX::AnimatedEmitter>("e", RHX::EMITTER2, nullptr, nullptr);
    e->SetRate(rate);
    // Times are in milliseconds. Equal minimum and maximum values leave the random draw nothing to
    // vary, so lifetime and speed are known exactly.
    e->SetMinLifetime(10000.0f);
    e->SetMaxLifetime(10000.0f);
    e->SetMinVelocity(1.0f);
    e->SetMaxVelocity(1.0f);
    e->SetMaxAngle(30.0f);
    e->SetApertureX(2.0f);
    e->SetApertureY(2.0f);
    e->SetCapacity(n);
    e->Start();
    // Resume has to follow Start, since on an unstarted emitter it changes nothing.
    e->Resume();
    return e;
}

} // namespace

TEST(RhxEmitter, FirstUpdateOnlySetsTheClockAndAnEarlierTimeCountsNothing)
{
    auto e = Started(200000.0f);
    // The clock starts at -1, and the first update only stores the time. Counting from 0 instead
    // would emit 5000 ms worth of particles at once and fill the pool.
    e->Update(5000);
    EXPECT_EQ(0u, e->m_liveCount);
    EXPECT_EQ(5000.0f, e->m_clock);

    e->Update(5001); // 1 ms at rate 200000: one particle
    ASSERT_EQ(1u, e->m_liveCount);
    const RHX::Vector3D position = e->m_renderAttribs[0].position;
    // When time runs backwards the clock follows it, but the elapsed time is 0, so nothing is
    // emitted, moved or aged.
    e->Update(4000);
    EXPECT_EQ(4000.0f, e->m_clock);
    EXPECT_EQ(0.0f, e->m_elapsed);
    ASSERT_EQ(1u, e->m_liveCount);
    EXPECT_EQ(position.x, e->m_renderAttribs[0].position.x);
    EXPECT_EQ(position.y, e->m_renderAttribs[0].position.y);
}

TEST(RhxEmitter, RateCountsParticlesPerTwoHundredSeconds)
{
    struct Case {
        // 200 per 200 s is one a second. A rate of 100 gives half a particle a second, and the
        // remainder is carried over: 0.5, 1, 1.5, 2 yields 0, 1, 1, 2.
        float rate;
        std::uint32_t afterEachSecond[4];
    } cases[] = {{200.0f, {1, 2, 3, 4}}, {100.0f, {0, 1, 1, 2}}};
    for (const Case& c : cases) {
        auto e = Started(c.rate);
        e->Update(0);
        for (int s = 0; s < 4; ++s) {
            e->Update(1000u * (s + 1));
            EXPECT_EQ(c.afterEachSecond[s], e->m_liveCount) << c.rate << " after " << s + 1 << " s";
        }
    }
}

TEST(RhxEmitter, PausedOrUnstartedEmittersDoNothing)
{
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    e.SetRate(200000.0f);
    e.SetCapacity(4);
    e.Update(0);
    e.Update(1000);
    EXPECT_EQ(0u, e.m_liveCount);
    // Updates of an idle emitter leave the clock unset as well, so the idle time cannot turn into
    // a burst of particles later.
    EXPECT_EQ(-1.0f, e.m_clock);
    e.Resume(); // not started: stays as it was
    EXPECT_FALSE(e.IsStarted());

    auto started = Started(200000.0f);
    started->m_paused = true;
    started->Update(0);
    EXPECT_EQ(-1.0f, started->m_clock);
}

TEST(RhxEmitter, PresetsSetDriftConvergenceAndKind)
{
    // One emitter goes through all presets, because what a preset leaves untouched depends on the
    // one before it. The order of the calls matters.
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    e.SetSpark();
    EXPECT_EQ(-10.0f, e.GetDrift().y);
    EXPECT_EQ(0, e.m_kind);
    e.SetFire();
    EXPECT_EQ(1.0f, e.GetDrift().y);
    EXPECT_TRUE(e.IsConverging());
    EXPECT_EQ(1, e.m_kind);
    // Puts the drift back to -10, since fire has just set it to 1 and steam would keep that.
    e.SetSpark();
    e.SetSteam(); // keeps the spark's drift
    EXPECT_EQ(-10.0f, e.GetDrift().y);
    EXPECT_EQ(3, e.m_kind);
    // Turns convergence on first, so that the check after SetSmoke shows it being turned off.
    e.SetFire();
    e.SetSmoke();
    EXPECT_FALSE(e.IsConverging());
    EXPECT_EQ(2, e.m_kind);
}

TEST(RhxEmitter, SparkParticlesFallWithTheDriftPlusTheAcceleration)
{
    auto e = Started(200.0f, 1);
    e->SetSpark();
    e->SetAcceleration(RHX::Vector3D(0.0f, -2.0f, 0.0f));
    e->Update(0);
    e->Update(1000);
    ASSERT_EQ(1u, e->m_liveCount);
    // The direction is random within the maximum angle, so the starting speed is read back and not
    // assumed.
    const float vy = e->m_renderAttribs[0].velocity.y;
    e->Update(1500);
    // Drift -10 plus acceleration -2 is -12 per second, which over half a second changes the
    // velocity by -6.
    EXPECT_NEAR(vy - 12.0f * 0.5f, e->m_renderAttribs[0].velocity.y, 1e-4f);
}

TEST(RhxEmitter, FireNeverSendsAParticleOutwardsAcrossItsAxis)
{
    auto e = Started(200000.0f, 400); // one particle a millisecond
    e->SetFire();
    // In local space the axis passes through the origin, so the sign of a coordinate tells the
    // side of the axis.
    e->SetLocalSpace(true);
    e->Update(0);
    int checked = 0;
    for (std::uint32_t t = 1; t <= 200; ++t) {
        e->Update(t);
        for (const RHX::Particle* p : e->m_particles) {
            // Age 0 picks out the particles spawned in this update. Unused ones are skipped by
            // their lifetime of -1, and older ones have moved and may already have crossed the
            // axis.
            if (p->m_age != 0.0f || p->m_lifetime < 0.0f)
                continue;
            // Just spawned at (ox, 0, oz): the horizontal velocity points back.
            EXPECT_LE(p->m_velocity.x * p->m_position.x, 0.0f);
            // Opposite signs give a negative product: position 0.5 with velocity -0.2 gives -0.1.
            // Zero is allowed for a particle on the axis or without sideways speed.
            EXPECT_LE(p->m_velocity.z * p->m_position.z, 0.0f);
            ++checked;
        }
    }
    // Without this the test would pass even if the filter let nothing through. One spawn a
    // millisecond over 200 updates gives at least 200 checks.
    EXPECT_GE(checked, 200);
}

TEST(RhxEmitter, LocalSpaceSpawnsInTheApertureAndWorldSpaceAtTheNode)
{
    for (const bool local : {true, false}) {
        auto e = Started(200000.0f, 50);
        e->SetLocalSpace(local);
        e->m_worldMatrix.Translate(RHX::Vector3D(5.0f, 7.0f, 0.0f));
        e->Update(0);
        e->Update(1);
        // Stops here if nothing was spawned, since the loop below would then check nothing.
        ASSERT_GT(e->m_liveCount, 0u);
        for (std::uint32_t i = 0; i < e->m_liveCount; ++i) {
            const RHX::Vector3D& p = e->m_renderAttribs[i].position;
            // An aperture of 2 reaches 1 to either side of the centre, which is the origin in
            // local space and the node's place (5, 7, 0) in world space. The height has no spread,
            // so y is compared exactly.
            const float cx = local ? 0.0f : 5.0f, cy = local ? 0.0f : 7.0f;
            EXPECT_EQ(cy, p.y) << local;
            EXPECT_LE(std::fabs(p.x - cx), 1.0f) << local;
            EXPECT_LE(std::fabs(p.z), 1.0f) << local;
        }
    }
}

TEST(RhxEmitter, ParticleIsAliveWhileItsAgeReachesItsLifetime)
{
    RHX::Particle p;
    EXPECT_FALSE(p.IsAlive()); // lifetime -1 after the reset
    p.m_lifetime = 100.0f;
    p.m_age = 100.0f;
    EXPECT_TRUE(p.IsAlive());
    EXPECT_FALSE(p.IsDead());
    // The fraction is 0, not 1, when the age equals the lifetime, although the particle still
    // counts as alive.
    EXPECT_EQ(0.0f, p.LifeFraction());
    p.m_age = 101.0f;
    EXPECT_FALSE(p.IsAlive());
    EXPECT_TRUE(p.IsDead());
    p.m_lifetime = 0.0f;
    // A lifetime of 0 must give 0 here and not the result of a division by zero.
    EXPECT_EQ(0.0f, p.LifeFraction());
}

TEST(RhxEmitter, AlphaTrackScalesTheColourAndSetsAlphaToOne)
{
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    e.SetColor(RHX::Vector4D(1.0f, 0.5f, 0.0f, 0.2f));
    EXPECT_EQ(RHX::Vector4D(1.0f, 0.5f, 0.0f, 0.2f), e.GetColor());
    // Only the track's x is used: 0.5 turns (1, 0.5, 0) into (0.5, 0.25, 0), while the constant
    // alpha 0.2 gives way to 1.
    e.m_alphaTrack = rhxtest::ConstantTrack(RHX::Vector4D(0.5f, 0, 0, 1));
    RHX::AnimationFrame frame(RHX::Matrix4x4(), 0);
    RHX::Node::Animate(&e, false, frame);
    EXPECT_EQ(RHX::Vector4D(0.5f, 0.25f, 0.0f, 1.0f), e.GetColor());
}

TEST(RhxEmitter, RateTrackReplacesTheConstantAndEachEmitterDrawsFromItsOwnPosition)
{
    // With a constant rate of 0, particles can only come from the track. The second track's 400
    // per 200 s makes 2 in one second; the first would make 1.
    auto e = Started(0.0f);
    e->SetRateTrack(rhxtest::ConstantTrack(RHX::Vector4D(200.0f, 0, 0, 1)));
    e->SetRateTrack(rhxtest::ConstantTrack(RHX::Vector4D(400.0f, 0, 0, 1))); // frees the first
    e->Update(0);
    e->Update(1000);
    EXPECT_EQ(2u, e->m_liveCount);

    RHX::AnimatedEmitter a("a", RHX::EMITTER, nullptr, nullptr);
    RHX::AnimatedEmitter b("b", RHX::EMITTER, nullptr, nullptr);
    // Each constructor takes the shared counter as its random position and advances it by one, so
    // emitters made one after another draw different sequences. Creating another emitter between
    // these two would break the check.
    EXPECT_EQ(a.m_random + 1, b.m_random);
    EXPECT_EQ(RHX::Emitter::Counter(), b.m_random + 1);
}

TEST(RhxEmitter, CameraSortPutsTheFarthestRecordFirst)
{
    auto e = Started(0.0f, 3);
    // The live count and the records are filled in by hand and no update runs, so the sort alone
    // decides the order. Farthest first is what blending transparent particles needs.
    e->m_liveCount = 3;
    e->m_renderAttribs[0].position = RHX::Vector3D(0, 0, 2);
    e->m_renderAttribs[1].position = RHX::Vector3D(0, 0, 9);
    e->m_renderAttribs[2].position = RHX::Vector3D(0, 0, 5);
    RHX::Camera2 camera; // looks along +z: the near plane's value grows with z
    e->SortForCamera(camera);
    EXPECT_EQ(9.0f, e->m_renderAttribs[0].position.z);
    EXPECT_EQ(5.0f, e->m_renderAttribs[1].position.z);
    EXPECT_EQ(2.0f, e->m_renderAttribs[2].position.z);
}

TEST(RhxEmitter, SecondCapacityAddsToThePool)
{
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    e.SetCapacity(3);
    e.SetCapacity(2);
    EXPECT_EQ(5u, e.m_particles.size());
    EXPECT_EQ(5u, e.m_renderAttribs.size());
    // The pool grows to 3 + 2 = 5, but m_capacity holds just the latest request. The number of
    // particles has to be taken from m_particles.
    EXPECT_EQ(2u, e.m_capacity);
}

TEST(RhxWaveEmitter, StepsStartAt25MillisecondsAndAreAtMostFive)
{
    RHX::_emitter e("w", RHX::EMITTER2, nullptr, nullptr);
    // 40 a second times the step of 0.025 s is 1.
    e.m_waveRate = 40.0f; // one particle a step
    // A life this long keeps particles from expiring, so the live count equals the number spawned.
    e.m_maxLife = 1000.0f;
    e.Update(20);
    EXPECT_EQ(0u, e.LiveCount());
    e.Update(30); // 0.03 s accumulated: 1 + 1 steps
    EXPECT_EQ(2u, e.LiveCount());
    // Almost 60 s have passed, but no more than five steps run: 2 + 5 = 7. The cap keeps a long
    // pause from causing a flood of steps.
    e.Update(60000);
    EXPECT_EQ(7u, e.LiveCount());
}

TEST(RhxWaveEmitter, SpawnRatesPerStep)
{
    // Every update of 30 ms runs two steps.
    struct Case {
        // 100 a second is 2.5 a step: 2 are spawned and the half is lost, hence 4 an update. 30 a
        // second is 0.75 a step: two steps add up to 1.5 and give one particle, and the rest is
        // dropped, or the second update would reach 3.
        float rate;
        std::uint32_t afterUpdates[4];
    } cases[] = {{40.0f, {2, 4, 6, 8}}, {100.0f, {4, 8, 12, 16}}, {30.0f, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        RHX::_emitter e("w", RHX::EMITTER2, nullptr, nullptr);
        e.m_waveRate = c.rate;
        e.m_maxLife = 1000.0f;
        for (int u = 0; u < 4; ++u) {
            e.Update(30u * (u + 1));
            EXPECT_EQ(c.afterUpdates[u], e.LiveCount()) << c.rate << " update " << u + 1;
        }
        // LiveCount() counts the ring and m_liveCount the render records; they agree as long as no
        // particle has passed the maximum life.
        EXPECT_EQ(e.LiveCount(), e.m_liveCount);
    }
}

TEST(RhxWaveEmitter, LiveCountStopsAt1023WhileTheHeadMovesOn)
{
    RHX::_emitter e("w", RHX::EMITTER2, nullptr, nullptr);
    e.m_waveRate = 4000.0f; // 100 a step, two steps an update
    e.m_maxLife = 1000.0f;
    for (std::uint32_t t = 1; t <= 6; ++t)
        e.Update(30 * t);
    // Six updates spawn 1200, more than the 1024 slots of the ring, which holds one fewer than its
    // size.
    EXPECT_EQ(1023u, e.LiveCount());
    const std::uint32_t head = e.m_head;
    e.Update(30 * 7);
    EXPECT_EQ(1023u, e.LiveCount());
    // New particles still enter a full ring, at the cost of the oldest. The head moves 200 slots
    // and wraps at 1024.
    EXPECT_EQ((head + 200) % 1024, e.m_head);
}

TEST(RhxWaveEmitter, OldRecordsAreDroppedAndTheYoungerOnesDescribed)
{
    RHX::_emitter e("w", RHX::EMITTER2, nullptr, nullptr);
    e.SetFire();
    // Rate and life are set after the preset, so these values hold whatever SetFire writes.
    e.m_waveRate = 40.0f; // one a step
    e.m_maxLife = 0.06f;
    for (std::uint32_t t = 1; t <= 5; ++t)
        e.Update(30 * t);
    // Ages 0.025, 0.05 and 0.075 live on; only the first two are younger
    // than the maximum life and get a render record.
    EXPECT_EQ(3u, e.LiveCount());
    // Only this many records are valid to read, which can be fewer than LiveCount(), so the loop
    // is bounded by m_liveCount.
    ASSERT_EQ(2u, e.m_liveCount);
    for (std::uint32_t i = 0; i < e.m_liveCount; ++i) {
        const RHX::ParticleRenderAttrib& r = e.RenderRecords()[i];
        EXPECT_GT(r.lifeFraction, 0.0f);
        EXPECT_LT(r.lifeFraction, 1.0f);
        EXPECT_GT(r.phase, 1.0f); // the size runs from 2.5 at birth to 1 at death
        EXPECT_LT(r.phase, 2.5f);
    }
}

TEST(RhxWaveEmitter, TablesAndPresets)
{
    RHX::_emitter e("w", RHX::EMITTER2, nullptr, nullptr);
    // Each table covers one period in 2048 entries, so 512 is a quarter of it and 1024 half.
    const float* sine = RHX::_emitter::WaveTable(0);
    const float* triangle = RHX::_emitter::WaveTable(1);
    EXPECT_EQ(0.0f, sine[0]);
    EXPECT_NEAR(1.0f, sine[512], 1e-3f);
    // The triangle rises to 1 over the first 512 entries, so 256 gives 256 / 512; half a period
    // later the sign is reversed.
    EXPECT_EQ(0.5f, triangle[256]);
    EXPECT_EQ(1.0f, triangle[512]);
    EXPECT_EQ(-0.5f, triangle[1024 + 256]);
    EXPECT_EQ(1.0f, RHX::_emitter::WaveTable(2)[1023]);
    EXPECT_EQ(-1.0f, RHX::_emitter::WaveTable(2)[1024]);
    // Table 3 rises with the index, 1024 / 2048 = 0.5, and table 4 falls from 1: 1 - 512 / 2048 =
    // 0.75.
    EXPECT_EQ(0.5f, RHX::_emitter::WaveTable(3)[1024]);
    EXPECT_EQ(0.75f, RHX::_emitter::WaveTable(4)[512]);
    EXPECT_NEAR(1.0f, RHX::_emitter::WaveTable(5)[1024], 1e-3f);
    // Index (0.25 * 2048) & 2047 = 512, times 2, plus 1.
    EXPECT_NEAR(3.0f, RHX::_emitter::WaveValue(1, 0.25f, 1.0f, 2.0f, 0.0f, 1.0f), 1e-6f);
    // 1.25 * 2048 = 2560, and the mask brings it back to 512: whole periods drop out.
    EXPECT_NEAR(3.0f, RHX::_emitter::WaveValue(1, 1.25f, 1.0f, 2.0f, 0.0f, 1.0f), 1e-6f);
    // Converting NaN to an integer index is undefined in C++, so this input needs handling of its
    // own; the result is 0.
    EXPECT_EQ(0.0f, RHX::_emitter::WaveValue(0, NAN, 0.0f, 1.0f, 0.0f, 1.0f));

    e.ApplySootPreset();
    EXPECT_EQ(1, e.m_soot);
    EXPECT_EQ(30.0f, e.m_waveRate);
    EXPECT_EQ(100.0f, e.m_normalSpeed);
    EXPECT_EQ(2.5f, e.m_maxTemplate.frequencies[0]);
    // Red is stored as 2, above 1 and without a clamp.
    EXPECT_EQ(RHX::Vector4D(2.0f, 0.8f, 0.2f, 1.0f), e.m_colour);
    e.SetSpark();
    EXPECT_EQ(0.1f, e.m_gravity);
    // The presets run on the same emitter in turn, and spark replaces the normal speed of 100 that
    // soot has set.
    EXPECT_EQ(-0.01f, e.m_normalSpeed);
    e.SetSmoke();
    EXPECT_EQ(20.0f, e.m_sizeAtDeath);
    EXPECT_EQ(-0.002f, e.m_maxTemplate.speedGrowth);
    e.SetApertureY(7.0f); // the wave emitter's y aperture is its z
    EXPECT_EQ(7.0f, e.m_aperture.z);
}
