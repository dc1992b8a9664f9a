#pragma once
// Placeholder with the final interface; the analyser proper replaces it.
class HitAnalyser
{
public:
    void prepare(double sampleRate);
    void start(int mode);
    void processSample(float left, float right);
    void finish();
    bool isAnalysing() const { return analysing; }

private:
    bool analysing = false;
};
