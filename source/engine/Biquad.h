#pragma once

// The one second-order section every linear filter of the engine is built
// from, and the cookbook designer that feeds it.

enum class BiquadType
{
    highPass,
    lowShelf,
    peaking,
    highShelf,
    lowPass
};

// Coefficients already normalised by a0. The default is the identity.
struct BiquadCoeffs
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static BiquadCoeffs identity() { return {}; }
};

// Audio EQ Cookbook design. The frequency is limited to 10 Hz .. 0.45 x rate
// and Q to at least 0.1; non-finite requests fall back to safe values so a
// bad setting can never put NaN into a running filter.
BiquadCoeffs designBiquad(BiquadType type, double sampleRate, double frequencyHz, double q, double gainDb);

// Transposed direct form II in double precision; samples enter and leave as
// float, so a cascade rounds to float between its sections. A mono user
// runs channel 0 only.
class StereoBiquad
{
public:
    void setCoeffs(const BiquadCoeffs& c) { coeffs = c; }
    const BiquadCoeffs& getCoeffs() const { return coeffs; }

    void reset()
    {
        z1[0] = z1[1] = 0.0;
        z2[0] = z2[1] = 0.0;
    }

    float process(int channel, float in)
    {
        const double x = in;
        const double y = coeffs.b0 * x + z1[channel];
        z1[channel] = coeffs.b1 * x - coeffs.a1 * y + z2[channel];
        z2[channel] = coeffs.b2 * x - coeffs.a2 * y;
        return static_cast<float>(y);
    }

    float processMono(float in) { return process(0, in); }

    // Runs `numSections` sections in series over a run of both channels,
    // giving the same bits as processStereo per sample and section. The two
    // channels share one vector; a section that is an identity with a clear
    // state is skipped while its input holds no -0 and no inf or NaN, the
    // only inputs on which it would not pass the sample through unchanged.
    static void processCascade(StereoBiquad* sections, int numSections, float* left, float* right, int count);

    // b0 = 1, b1 = a1, b2 = a2: the designer's output for every 0 dB shelf
    // or peak as well as the plain identity.
    bool isIdentity() const { return coeffs.b0 == 1.0 && coeffs.b1 == coeffs.a1 && coeffs.b2 == coeffs.a2; }

    // A +0 input gives +0 and leaves the state as it is, bit for bit, on
    // the first `channels` channels (then every further +0 input does too).
    bool isAtRest(int channels = 2) const;

    // A ring decayed below 1e-30 is cleared (only its non-zero states, so a
    // -0 it rests at is kept). A decaying double takes minutes to underflow
    // and may hang in denormals; this brings silence to an exact rest.
    void flushTiny();

    // Left is computed before right; the channels do not interact.
    void processStereo(float& left, float& right)
    {
        left = process(0, left);
        right = process(1, right);
    }

private:
    friend struct CascadeKernel;
    bool stateIsClear() const;

    BiquadCoeffs coeffs;
    double z1[2] = { 0.0, 0.0 };
    double z2[2] = { 0.0, 0.0 };
};
