#pragma once

#include <cstdint>

namespace FrameRates
{
    constexpr double fps23976 = 24000.0 / 1001.0;
    constexpr double fps2997 = 30000.0 / 1001.0;

    /** The nominal timecode rate that a measured rate belongs to, or 0 when none fits.
        The drop-frame bit moves the 29.97/30 boundary, since drop-frame code is 29.97 by definition. */
    double recogniseNominal (double measuredFps, bool dropFrameBit) noexcept;

    /** A duration in samples, truncated toward zero; saturates instead of overflowing, and a
        sample rate that is not a number counts as no samples. */
    int64_t toWholeSamples (double samples) noexcept;

    /** How long a frame may lie behind the processed position and still count as locked: 0.2 s. */
    int64_t lockWindowSamples (double sampleRate) noexcept;

    /** The samples-per-frame estimate that the decoder starts from: a 25 fps frame, at least 1. */
    int decoderSamplesPerFrame (double sampleRate) noexcept;
}
