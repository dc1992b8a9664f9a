#include "TransientShaper.h"

#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    float onePole(float seconds, float sampleRate) { return std::exp(-1.0f / (seconds * sampleRate)); }
} // namespace

void TransientShaper::prepare(double sampleRate)
{
    const float sr = static_cast<float>(sampleRate);
    fastAttack = onePole(0.0005f, sr);
    fastRelease = onePole(0.025f, sr);
    slowAttack = onePole(0.018f, sr);
    slowRelease = onePole(0.18f, sr);
    gainSmoothing = onePole(0.0004f, sr);
    fastDb = -100.0f;
    slowDb = -100.0f;
    gainDb = 0.0f;
}

void TransientShaper::redesign(const EngineSettings& current)
{
    attackAmount = current.transientAttack;
    sustainAmount = current.transientSustain;
    maxBoostDb = current.transientMaxBoostDb;
    maxCutDb = current.transientMaxCutDb;
}

void TransientShaper::process(float& left, float& right)
{
    float v = 20.0f * std::log10(std::max(std::fabs(left), std::fabs(right)) + 1.0e-6f);
    v = std::max(v, -100.0f);

    const float cf = v > fastDb ? fastAttack : fastRelease;
    fastDb = (1.0f - cf) * v + cf * fastDb;
    const float cs = v > slowDb ? slowAttack : slowRelease;
    slowDb = (1.0f - cs) * v + cs * slowDb;

    if (attackAmount == 0.0f && sustainAmount == 0.0f && std::fabs(gainDb) < 1.0e-4f)
    {
        gainDb = 0.0f;
        return;
    }

    // Each side of the difference counts at most 12 dB.
    const float d = fastDb - slowDb;
    float target = std::min(12.0f, std::max(d, 0.0f)) * attackAmount
                 + std::min(12.0f, std::max(-d, 0.0f)) * sustainAmount;
    target = target > maxBoostDb ? maxBoostDb : std::max(target, -maxCutDb);

    gainDb = (1.0f - gainSmoothing) * target + gainSmoothing * gainDb;
    const float g = std::pow(10.0f, gainDb / 20.0f);
    left *= g;
    right *= g;
}

void TransientShaper::process(float* left, float* right, int count)
{
    constexpr int run = 64;
    float level[run];
    float gain[run];
    while (count > 0)
    {
        const int n = std::min(count, run);
        for (int i = 0; i < n; ++i)
            level[i] = std::max(std::fabs(left[i]), std::fabs(right[i])) + 1.0e-6f;
        log10Run(level, level, n);

        bool anyGain = false;
        for (int i = 0; i < n; ++i)
        {
            const float v = std::max(20.0f * level[i], -100.0f);
            const float cf = v > fastDb ? fastAttack : fastRelease;
            fastDb = (1.0f - cf) * v + cf * fastDb;
            const float cs = v > slowDb ? slowAttack : slowRelease;
            slowDb = (1.0f - cs) * v + cs * slowDb;

            if (attackAmount == 0.0f && sustainAmount == 0.0f && std::fabs(gainDb) < 1.0e-4f)
            {
                gainDb = 0.0f;
                gain[i] = 0.0f; // 10^0 = 1 exactly: the sample passes unchanged
                continue;
            }

            const float d = fastDb - slowDb;
            float target = std::min(12.0f, std::max(d, 0.0f)) * attackAmount
                         + std::min(12.0f, std::max(-d, 0.0f)) * sustainAmount;
            target = target > maxBoostDb ? maxBoostDb : std::max(target, -maxCutDb);

            gainDb = (1.0f - gainSmoothing) * target + gainSmoothing * gainDb;
            gain[i] = gainDb / 20.0f;
            anyGain = true;
        }

        if (anyGain)
        {
            pow10Run(gain, gain, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] *= gain[i];
                right[i] *= gain[i];
            }
        }
        left += n;
        right += n;
        count -= n;
    }
}
