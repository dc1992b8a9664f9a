#include "TransientShaper.h"

#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

TransientShaper::Ballistics TransientShaper::ballistics() const
{
    return { fastAttack,        1.0f - fastAttack, fastRelease,        1.0f - fastRelease, slowAttack,
             1.0f - slowAttack, slowRelease,       1.0f - slowRelease, gainSmoothing,      1.0f - gainSmoothing,
             attackAmount,      sustainAmount,     maxBoostDb,         -maxCutDb };
}

// Each envelope computes both of its candidates, attack and release, and
// picks one: the same value as picking the coefficient first, and in a run
// the pick no longer waits for the coefficient.
ZUK_ALWAYS_INLINE void TransientShaper::follow(const Ballistics& b, float v, float& fast, float& slow)
{
    const float fastUp = b.fastAttack1 * v + b.fastAttack * fast;
    const float fastDown = b.fastRelease1 * v + b.fastRelease * fast;
    const float slowUp = b.slowAttack1 * v + b.slowAttack * slow;
    const float slowDown = b.slowRelease1 * v + b.slowRelease * slow;
    fast = v > fast ? fastUp : fastDown;
    slow = v > slow ? slowUp : slowDown;
}

ZUK_ALWAYS_INLINE float TransientShaper::nextGainDb(const Ballistics& b, float fast, float slow, float gain)
{
    // Each side of the difference counts at most 12 dB.
    const float d = fast - slow;
    float target = std::min(12.0f, std::max(d, 0.0f)) * b.attack + std::min(12.0f, std::max(-d, 0.0f)) * b.sustain;
    target = target > b.maxBoost ? b.maxBoost : std::max(target, b.maxCut);
    return b.smoothing1 * target + b.smoothing * gain;
}

void TransientShaper::process(float* left, float* right, int count)
{
    // With both amounts at zero the gain only decays into its dead zone
    // (below 1e-4 dB it snaps to 0) and then rests there.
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
    // serial work; the conversions around them run over the whole run.
    const Ballistics b = ballistics();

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
            follow(b, level[i], fast, slow);
            g = nextGainDb(b, fast, slow, g);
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
    const Ballistics b = ballistics();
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
            follow(b, std::max(20.0f * level[i], -100.0f), fastDb, slowDb);

            if (std::fabs(gainDb) < 1.0e-4f)
            {
                gainDb = 0.0f;
                gain[i] = 0.0f; // 10^0 = 1 exactly: the sample passes unchanged
                continue;
            }

            // Both amounts are zero: the target is 0 dB unless the envelopes
            // are not finite, and then the same NaN as sample by sample.
            gainDb = nextGainDb(b, fastDb, slowDb, gainDb);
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

bool TransientShaper::isAtRest() const
{
    TransientShaper next = *this;
    float l = 0.0f, r = 0.0f;
    const float zero = 0.0f;
    next.process(&l, &r, 1);
    return std::memcmp(&l, &zero, sizeof l) == 0 && std::memcmp(&r, &zero, sizeof r) == 0
        && std::memcmp(&next.fastDb, &fastDb, sizeof fastDb) == 0
        && std::memcmp(&next.slowDb, &slowDb, sizeof slowDb) == 0
        && std::memcmp(&next.gainDb, &gainDb, sizeof gainDb) == 0;
}
