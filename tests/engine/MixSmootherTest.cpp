// The dry/wet mix: its 20 ms smoother arrives at every rate, and a mix that
// is not a number never takes the control away.

#include "DrumEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
const double everyRate[] = { 8000.0,   44100.0,  48000.0,  88200.0,  96000.0,  176400.0,
                             192000.0, 352800.0, 384000.0, 768000.0, 1536000.0 };

std::unique_ptr<DrumEngine> preparedAt(double sr, float mix)
{
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s;
    s.mix = mix;
    engine->setTarget(s);
    engine->prepare(sr);
    return engine;
}

void setMix(DrumEngine& engine, float mix)
{
    EngineSettings s;
    s.mix = mix;
    engine.setTarget(s);
}
} // namespace

// Every step reaches its target exactly within 300 ms (15 time constants),
// whatever the rate (at 176.4 kHz and above the float steps near the target
// once fell under half a float step short of the snap distance).
TEST(MixSmoother, ArrivesAtEveryRate)
{
    const float starts[] = { 0.0f, 1.0f };
    const float targets[] = { 0.0f, 0.5f, 0.75f, 1.0f };
    std::vector<float> l, r;
    for (double sr : everyRate)
    {
        const int n = static_cast<int>(0.3 * sr);
        l.assign(static_cast<size_t>(n), 0.0f);
        r.assign(static_cast<size_t>(n), 0.0f);
        for (float start : starts)
            for (float target : targets)
            {
                if (start == target)
                    continue;
                auto engine = preparedAt(sr, start);
                engine->process(l.data(), r.data(), 1);
                ASSERT_EQ(engine->currentMix(), start);
                setMix(*engine, target);
                engine->process(l.data(), r.data(), n);
                EXPECT_EQ(engine->currentMix(), target) << sr << " Hz, " << start << " -> " << target;
            }
    }
}

// Where the smoother already arrived, it moves exactly as it always did: one
// step of 1/(0.02 x rate) of the distance per sample, snapping within 1e-4.
TEST(MixSmoother, StepsAreUnchangedWhereTheyAlreadyArrived)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (float target : { 0.0f, 0.5f, 1.0f })
        {
            const float start = target == 1.0f ? 0.0f : 1.0f;
            auto engine = preparedAt(sr, start);
            std::vector<float> l(1, 0.0f), r(1, 0.0f);
            engine->process(l.data(), r.data(), 1);
            setMix(*engine, target);
            const float coef = 1.0f - std::exp(-1.0f / (0.02f * static_cast<float>(sr)));
            float expected = start;
            int samples = 0;
            while (expected != target)
            {
                ASSERT_LT(++samples, 100000) << sr << " " << target;
                expected += (target - expected) * coef;
                if (std::fabs(target - expected) < 1.0e-4f)
                    expected = target;
                engine->process(l.data(), r.data(), 1);
                ASSERT_EQ(engine->currentMix(), expected) << sr << " Hz to " << target << ", sample " << samples;
            }
        }
}

// A mix that is not a number keeps the last good one; the control answers
// again as soon as a number arrives.
TEST(MixSmoother, NonFiniteMixIsHeld)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float value : bad)
    {
        SCOPED_TRACE(value);
        auto engine = preparedAt(48000.0, 0.5f);
        std::vector<float> l(4800, 0.25f), r(4800, -0.25f);
        engine->process(l.data(), r.data(), 4800);
        ASSERT_EQ(engine->currentMix(), 0.5f);

        setMix(*engine, value);
        engine->process(l.data(), r.data(), 4800);
        EXPECT_EQ(engine->currentMix(), 0.5f);

        setMix(*engine, 0.0f);
        for (int i = 0; i < 10; ++i)
            engine->process(l.data(), r.data(), 4800);
        EXPECT_EQ(engine->currentMix(), 0.0f);

        // Given before prepare: the engine starts from its last good mix.
        auto fresh = std::make_unique<DrumEngine>();
        EngineSettings s;
        s.mix = value;
        fresh->setTarget(s);
        fresh->prepare(48000.0);
        fresh->process(l.data(), r.data(), 32);
        EXPECT_EQ(fresh->currentMix(), 1.0f);
    }
}
