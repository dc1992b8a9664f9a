#include "DrumEngine.h"
void DrumEngine::prepare(double sampleRate) { analyser.prepare(sampleRate); }
