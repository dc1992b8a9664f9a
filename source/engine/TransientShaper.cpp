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
    // With both amounts at zero the gain only decays into its dead zone and
    // then rests there: the per-sample form says when.
    if (attackAmount == 0.0f && sustainAmount == 0.0f)
    {
        processIdle(left, right, count);
        return;
    }
    loudness::forActiveWidth([&](auto) ZUK_ALWAYS_INLINE_LAMBDA { runs(left, right, count); });
}

ZUK_ALWAYS_INLINE void TransientShaper::runs(float* left, float* right, int count)
{

    // The three recursions (fast and slow envelope, gain) are the only
    // serial work; the conversions around them run over the whole run. Each
    // envelope computes both of its candidates, attack and release, and
    // picks one: the same value as picking the coefficient first, and the
    // pick no longer waits for the coefficient.
    const float fa = fastAttack, fr = fastRelease, sa = slowAttack, sr = slowRelease;
    const float fa1 = 1.0f - fa, fr1 = 1.0f - fr, sa1 = 1.0f - sa, sr1 = 1.0f - sr;
    const float gs = gainSmoothing, gs1 = 1.0f - gs;
    const float att = attackAmount, sus = sustainAmount;
    const float boost = maxBoostDb, cut = -maxCutDb;

    constexpr int run = 64;
    float level[run];
    float gain[run];
    while (count > 0)
    {
        const int n = std::min(count, run);
        for (int i = 0; i < n; ++i)
            level[i] = std::max(std::fabs(left[i]), std::fabs(right[i])) + 1.0e-6f;
        log10Run(level, level, n);
        for (int i = 0; i < n; ++i)
            level[i] = std::max(20.0f * level[i], -100.0f);

        // One loop, so the three recursions overlap.
        float fast = fastDb, slow = slowDb, g = gainDb;
        for (int i = 0; i < n; ++i)
        {
            const float v = level[i];
            const float fastUp = fa1 * v + fa * fast;
            const float fastDown = fr1 * v + fr * fast;
            const float slowUp = sa1 * v + sa * slow;
            const float slowDown = sr1 * v + sr * slow;
            fast = v > fast ? fastUp : fastDown;
            slow = v > slow ? slowUp : slowDown;

            // Each side of the difference counts at most 12 dB.
            const float d = fast - slow;
            float target = std::min(12.0f, std::max(d, 0.0f)) * att + std::min(12.0f, std::max(-d, 0.0f)) * sus;
            target = target > boost ? boost : std::max(target, cut);
            g = gs1 * target + gs * g;
            gain[i] = g;
        }
        fastDb = fast;
        slowDb = slow;
        gainDb = g;

        for (int i = 0; i < n; ++i)
            gain[i] = gain[i] / 20.0f;
        pow10Run(gain, gain, n);
        for (int i = 0; i < n; ++i)
        {
            left[i] *= gain[i];
            right[i] *= gain[i];
        }
        left += n;
        right += n;
        count -= n;
    }
}

void TransientShaper::processIdle(float* left, float* right, int count)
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

            if (std::fabs(gainDb) < 1.0e-4f)
            {
                gainDb = 0.0f;
                gain[i] = 0.0f; // 10^0 = 1 exactly: the sample passes unchanged
                continue;
            }

            // Both amounts are zero: the target is 0 dB unless the envelopes
            // are not finite, and then the same NaN as sample by sample.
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
