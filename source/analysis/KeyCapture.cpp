/*
 * Keeps a running window around the loudest sample heard so far, so the key can be read without
 * storing the whole stream. Each mono sample is compared with the loudest, goes into the window,
 * then into a pre-roll ring that supplies the lead-in when a louder sample restarts the window.
 * All-zero blocks take a shorter path that must leave the same state as the sample loop would.
 */
#include "KeyCapture.h"
#include "HitBuffers.h"
#include "HitDetector.h"

#include <algorithm>
#include <cmath>

void KeyCapture::prepare(double sampleRate)
{
    const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1000.0, 1536000.0) : 48000.0;
    prerollLength = std::max(1, static_cast<int>(0.005 * rate));
    preroll.assign(static_cast<size_t>(prerollLength), 0.0f);
    window.assign(static_cast<size_t>(HitBuffers::capacity), 0.0f);
    reset();
}

void KeyCapture::reset() noexcept
{
    prerollIndex = 0;
    prerollZeros = 0;
    received = 0;
    filled = 0;
    loudest = 0.0f;
}

void KeyCapture::add(const float* left, const float* right, int n) noexcept
{
    if (window.empty())
        return;
    // The very first block goes through the loop even when silent, because only the loop's first
    // sample opens the window.
    if (received > 0 && n > 0 && allPositiveZero(left, right, n))
    {
        addSilence(n);
        return;
    }
    const int capacity = static_cast<int>(window.size());
    prerollZeros = 0;
    for (int i = 0; i < n; ++i, ++received)
    {
        const float x = sanitiseSample(left[i]) + sanitiseSample(right[i]);
        const float magnitude = std::fabs(x);
        // Strictly greater, so of two equal peaks the earlier one keeps the window.
        if (received == 0 || magnitude > loudest)
        {
            // A new loudest sample: the window starts over 5 ms before it,
            // with what the pre-roll holds of those samples.
            loudest = magnitude;
            // Early peaks have less lead-in: with two samples received, back is 2 and the peak
            // lands at window[2].
            const int back = static_cast<int>(std::min<int64_t>(received, prerollLength));
            for (int k = 0; k < back; ++k)
                window[static_cast<size_t>(k)] =
                    preroll[static_cast<size_t>((prerollIndex - back + k + prerollLength) % prerollLength)];
            window[static_cast<size_t>(back)] = x;
            filled = back + 1;
        }
        else if (filled < capacity)
        {
            window[static_cast<size_t>(filled++)] = x;
        }
        // Stored after the copy above, so the ring holds only samples before x.
        preroll[static_cast<size_t>(prerollIndex)] = x;
        prerollIndex = prerollIndex + 1 == prerollLength ? 0 : prerollIndex + 1;
    }
}

void KeyCapture::addSilence(int n) noexcept
{
    const int capacity = static_cast<int>(window.size());
    const int grow = std::min(n, capacity - filled);
    std::fill_n(window.begin() + filled, grow, 0.0f);
    filled += grow;
    // Once the whole ring is +0, only the index has to move.
    if (prerollZeros < prerollLength)
    {
        const int writes = std::min(n, prerollLength);
        // The run may wrap: length 240, index 200 and n = 100 give 40 zeros at the end, 60 at the
        // front, and a new index of 60.
        const int head = std::min(writes, prerollLength - prerollIndex);
        std::fill_n(preroll.begin() + prerollIndex, head, 0.0f);
        std::fill_n(preroll.begin(), writes - head, 0.0f);
        prerollZeros = std::min(prerollLength, prerollZeros + n);
    }
    prerollIndex = static_cast<int>((prerollIndex + static_cast<int64_t>(n)) % prerollLength);
    received += n;
}
