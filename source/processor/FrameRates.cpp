/*
 * Classifies a measured frame rate as a nominal timecode rate, and turns sample-rate arithmetic
 * into whole sample counts that saturate instead of overflowing. The processor uses these for the
 * rate display, the lock window and the decoder's starting frame length.
 */
#include "FrameRates.h"

#include <cmath>
#include <limits>

namespace FrameRates
{
    double recogniseNominal (double measuredFps, bool dropFrameBit) noexcept
    {
        // NaN and any rate outside 23 to 31 fps give 0, meaning no rate is recognised.
        if (! (measuredFps >= 23.0 && measuredFps <= 31.0))
            return 0.0;

        if (std::abs (measuredFps - 25.0) < 0.5)
            return 25.0;

        // For example, 23.98 gives 23.976 and 24.1 gives 24.
        if (measuredFps < 24.5)
            return measuredFps < 23.985 ? fps23976 : 24.0;

        // Drop-frame code is 29.97 by definition, so a set bit widens the 29.97 band.
        if (measuredFps < (dropFrameBit ? 29.994 : 29.982))
            return fps2997;

        return 30.0;
    }

    int64_t toWholeSamples (double samples) noexcept
    {
        constexpr auto largest = std::numeric_limits<int64_t>::max();
        constexpr auto smallest = std::numeric_limits<int64_t>::min();

        if (std::isnan (samples))
            return 0;
        if (samples >= static_cast<double> (largest))
            return largest;
        if (samples <= static_cast<double> (smallest))
            return smallest;

        return static_cast<int64_t> (samples);
    }

    int64_t lockWindowSamples (double sampleRate) noexcept
    {
        // At 48000 Hz this gives 9600 samples.
        return toWholeSamples (sampleRate * 0.2);
    }

    int decoderSamplesPerFrame (double sampleRate) noexcept
    {
        // std::round rounds halves away from zero, as lround does, without lround's overflow.
        const auto estimate = std::round (sampleRate / 25.0);

        // This catches NaN, as well as sample rates below 12.5 Hz, which round to 0.
        if (! (estimate >= 1.0))
            return 1;
        if (estimate >= static_cast<double> (std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();

        return static_cast<int> (estimate);
    }
}
