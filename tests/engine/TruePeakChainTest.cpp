// The output's true peak through the whole chain, measured by the test's own
// meters (LoudnessTestUtil.h), independent of the limiter's detector.

#include "DrumEngine.h"
#include "LoudnessTestUtil.h"
#include "ModeMacros.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace loudtest;

namespace
{
struct Stereo
{
    std::vector<float> l, r;
};

struct Material
{
    std::string name;
    Stereo s;
};

// Loud material of every kind the ceiling has to hold, 0.25 s each, then
// silence for the chain to flush.
std::vector<Material> loudMaterial(double rate)
{
    const int n = static_cast<int>(0.25 * rate);
    std::vector<Material> out;
    out.push_back({ "full-band noise", { noise(n, 1.0, 1), noise(n, 1.0, 2) } });
    for (double f : { 0.40, 0.45, 0.49 })
        out.push_back({ "sine at " + std::to_string(f).substr(0, 4) + " x rate",
                        { sine(rate, f * rate, n, 1.0), sine(rate, f * rate, n, 1.0, 1.3) } });

    // Squares pushed 6 dB over full scale: a low one and a bright one.
    Stereo sq { std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n)) };
    const int low = static_cast<int>(rate / 220.0), bright = std::max(2, static_cast<int>(rate / 6200.0));
    for (int i = 0; i < n; ++i)
    {
        sq.l[static_cast<size_t>(i)] = (i / low) % 2 ? 2.0f : -2.0f;
        sq.r[static_cast<size_t>(i)] = (i / bright) % 2 ? 2.0f : -2.0f;
    }
    out.push_back({ "clipped squares", sq });

    // Drum hits every 60 ms: kicks (falling sine) and snares (tone and
    // noise) in turn, each with a full-band click, at rising levels.
    Stereo d { std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n)) };
    const auto click = noise(n, 1.0, 7), rattle = noise(n, 1.0, 8);
    const int period = static_cast<int>(0.06 * rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int t = i % period;
        const double ts = t / rate;
        if (t == 0)
            phase = 0.0;
        phase += 2.0 * pi * (50.0 + 90.0 * std::exp(-ts * 35.0)) / rate;
        const int hit = i / period;
        const double level = 0.6 + 0.6 * (hit % 3);
        const double kick = hit % 2 == 0 ? level * std::exp(-ts * 12.0) * std::sin(phase) : 0.0;
        const double snare = hit % 2 == 1 ? level * std::exp(-ts * 30.0)
                * (0.6 * std::sin(2.0 * pi * 190.0 * ts) + 0.7 * rattle[static_cast<size_t>(i)])
                                          : 0.0;
        const double c = level * std::exp(-ts * 800.0) * click[static_cast<size_t>(i)];
        d.l[static_cast<size_t>(i)] = static_cast<float>(kick + snare + c);
        d.r[static_cast<size_t>(i)] = static_cast<float>(kick + 0.8 * snare - 0.6 * c);
    }
    out.push_back({ "drum hits", d });

    for (auto& m : out)
    {
        m.s.l.resize(static_cast<size_t>(n + 0.05 * rate), 0.0f);
        m.s.r.resize(static_cast<size_t>(n + 0.05 * rate), 0.0f);
    }
    return out;
}

// Every macro of the mode and the clip control at 100 %: drive (where the
// mode has it) and clip at maximum.
EngineSettings everythingUp(Mode mode, int curve, float ceilingDb)
{
    SnapshotValues v;
    v.mode = mode;
    for (float& k : v.macros.knob)
        k = 1.0f;
    v.clip = 1.0f;
    v.clipType = static_cast<float>(curve);
    v.ceilingDb = ceilingDb;
    return makeEngineSettings(v, MatchTargets {});
}

Stereo render(const EngineSettings& settings, double rate, Stereo s)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(settings);
    engine->prepare(rate);
    const int n = static_cast<int>(s.l.size());
    for (int i = 0; i < n; i += 512)
        engine->process(s.l.data() + i, s.r.data() + i, std::min(512, n - i));
    return s;
}

class TruePeakThroughTheChain : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P(TruePeakThroughTheChain, HoldsTheCeilingInEveryModeCurveAndCeiling)
{
    // No sample above the ceiling; the true peak at most 0.1 dB over it on
    // a BS.1770-style 4x meter and at most 0.3 dB over on the 16x meter;
    // and the output reaches within 1 dB of the ceiling on the material
    // below 0.45 x the rate (the limiter does not buy its safety with
    // loudness).
    const double rate = GetParam();
    const char* modes[] = { "Kick", "Snare", "Drums" };
    const auto material = loudMaterial(rate);
    for (const Mode mode : allModes)
        for (int curve = 0; curve < 3; ++curve)
            for (float ceilingDb : { -0.1f, -1.0f, -3.0f })
                for (const auto& m : material)
                {
                    const Stereo out = render(everythingUp(mode, curve, ceilingDb), rate, m.s);
                    const std::string where = m.name + ", " + modes[modeIndex(mode)] + ", curve "
                        + std::to_string(curve) + ", ceiling " + std::to_string(ceilingDb) + " dB, "
                        + std::to_string(rate) + " Hz";
                    const float ceiling = std::pow(10.0f, ceilingDb / 20.0f);
                    float peak = 0.0f;
                    for (size_t i = 0; i < out.l.size(); ++i)
                        peak = std::max({ peak, std::fabs(out.l[i]), std::fabs(out.r[i]) });
                    ASSERT_LE(peak, ceiling) << where;
                    // The sub generator may still ring where the render stops.
                    const int end = static_cast<int>(out.l.size()) - 256;
                    const double fine = dB(std::max(truePeak(out.l, 0, end), truePeak(out.r, 0, end))) - ceilingDb;
                    const double bs =
                        dB(std::max(truePeakBs1770(out.l, rate, end), truePeakBs1770(out.r, rate, end))) - ceilingDb;
                    EXPECT_LE(fine, 0.3) << where;
                    EXPECT_LE(bs, 0.1) << where;
                    if (m.name.find("0.45") == std::string::npos && m.name.find("0.49") == std::string::npos)
                        EXPECT_GT(fine, -1.0) << where;
                }
}

INSTANTIATE_TEST_SUITE_P(Rates, TruePeakThroughTheChain, ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& info)
                         { return std::to_string(static_cast<int>(info.param)); });
