#pragma once

#include "DynamicsMath.h"
#include "EngineSettings.h"

// Raises or lowers the gain by how far a fast level envelope runs above or
// below a slow one; one gain for both channels keeps the image still.
class TransientShaper
{
public:
    void prepare(double sampleRate); // envelopes to -100 dB, gain to 0 dB
    void redesign(const EngineSettings& current);
    // Over a run of samples, the level and gain conversions done for the
    // whole run at once.
    void process(float* left, float* right, int count);

    // One more sample of silence would give +0 and leave the envelopes and
    // the gain as they are, bit for bit. They settle on their own (float
    // one-poles reach a fixed point near -100 dB within seconds).
    bool isAtRest() const;

    float fastEnvelopeDb() const { return fastDb; }
    float slowEnvelopeDb() const { return slowDb; }
    float currentGainDb() const { return gainDb; }

private:
    // The coefficients and amounts, each coefficient c with its 1 - c.
    struct Ballistics
    {
        float fastAttack, fastAttack1, fastRelease, fastRelease1;
        float slowAttack, slowAttack1, slowRelease, slowRelease1;
        float smoothing, smoothing1;
        float attack, sustain, maxBoost, maxCut;
    };
    Ballistics ballistics() const;
    // One step of the fast and slow envelopes for a level v in dB; the runs
    // and the idle runs both take this one.
    static ZUK_ALWAYS_INLINE void follow(const Ballistics& b, float v, float& fast, float& slow);
    // The smoothed gain in dB after one more step towards the target that
    // the envelopes ask for.
    static ZUK_ALWAYS_INLINE float nextGainDb(const Ballistics& b, float fast, float slow, float gain);

    // The run form while both amounts are zero.
    void processIdle(float* left, float* right, int count);
    // The run form otherwise, built for every width (see DynamicsMath.h).
    ZUK_ALWAYS_INLINE void runs(float* left, float* right, int count);

    float attackAmount = 0.0f;
    float sustainAmount = 0.0f;
    float maxBoostDb = 12.0f;
    float maxCutDb = 18.0f;

    float fastAttack = 0.0f, fastRelease = 0.0f;
    float slowAttack = 0.0f, slowRelease = 0.0f;
    float gainSmoothing = 0.0f;

    float fastDb = -100.0f;
    float slowDb = -100.0f;
    float gainDb = 0.0f;
};
