#pragma once

#include "UserEq.h"

// Raw values of the EQ parameters ("eqHp", "eqHpOn", ... as the host holds
// them), so the record can be built without the plug-in framework.
struct EqParameterValues
{
    float hp = 20.0f;                                 // "eqHp", Hz
    float hpOn = 1.0f;                                // "eqHpOn"
    float hpSlope = 1.0f;                             // "eqHpSlope"
    float lp = 20000.0f;                              // "eqLp", Hz
    float lpOn = 1.0f;                                // "eqLpOn"
    float lpSlope = 1.0f;                             // "eqLpSlope"
    float bellFreq[3] = { 200.0f, 1000.0f, 5000.0f }; // "eq1f" .. "eq3f"
    float bellGain[3] = { 0.0f, 0.0f, 0.0f };         // "eq1g" .. "eq3g"
    float bellQ[3] = { 1.0f, 1.0f, 1.0f };            // "eq1q" .. "eq3q"
    float bellOn[3] = { 1.0f, 1.0f, 1.0f };           // "eq1on" .. "eq3on"
};

// The user equaliser's record from the raw EQ parameters: what the engine
// hears and what the EQ overlay draws.
EqSettings makeEqSettings(const EqParameterValues& values);
