/*
 * Sets up one gliding sine oscillator and renders it sample by sample.
 */
#include "SineVoice.h"
#include "SubGeneratorDesign.h"
#include "VoiceSine.h"

void SineVoice::prepare(double sampleRate)
{
    glide = onePoleCoef(0.002, sampleRate);
    radiansPerHz = twoPi / sampleRate;
    reset();
}

void SineVoice::reset()
{
    phase = 0.0;
    freq = freqTarget = 40.0f;
    amp = ampTarget = 0.0f;
}

// advance() runs first, so the sine reads the phase and amp it just moved.
float SineVoice::process() { return advance() ? static_cast<float>(voiceSine::voiceSin(phase)) * amp : 0.0f; }
