#include "HitAnalyser.h"

void HitAnalyser::prepare(double) { analysing = false; }
void HitAnalyser::start(int) { analysing = true; }
void HitAnalyser::processSample(float, float) {}
void HitAnalyser::finish() { analysing = false; }
