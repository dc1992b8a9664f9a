#pragma once
#include "HitAnalyser.h"
// Placeholder; the engine proper replaces it.
class DrumEngine
{
public:
    void prepare(double sampleRate);
    HitAnalyser analyser;
};
