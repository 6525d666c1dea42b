#pragma once

// LTC audio for the tests, from two sources: libltc's own encoder, and a small biphase-mark
// encoder written here from the timecode standard, so that a fault shared by libltc's encoder
// and decoder cannot hide.

#include <cstdint>
#include <ostream>
#include <vector>

namespace LtcSignal
{
    struct Timecode
    {
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
        bool operator== (const Timecode& o) const
        {
            return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames;
        }
        bool operator< (const Timecode& o) const
        {
            if (hours != o.hours)     return hours < o.hours;
            if (minutes != o.minutes) return minutes < o.minutes;
            if (seconds != o.seconds) return seconds < o.seconds;
            return frames < o.frames;
        }
        friend std::ostream& operator<< (std::ostream& out, const Timecode& t)
        {
            return out << t.hours << ':' << t.minutes << ':' << t.seconds << ':' << t.frames;
        }
    };

    /** Frames per second as a label: the nominal rates, 23.976 and 29.97 being 24000/1001 and 30000/1001. */
    enum class Rate { fps23976, fps24, fps25, fps2997df, fps2997ndf, fps30 };

    double framesPerSecond (Rate);
    int framesPerTimecodeSecond (Rate);  // 24, 25 or 30
    bool isDropFrame (Rate);
    const char* name (Rate);

    /** The timecode `count` frames after `start`, counting as the rate does (skipping dropped numbers). */
    Timecode advance (Timecode start, int64_t count, Rate rate);

    struct Options
    {
        double sampleRate = 48000.0;
        Rate rate = Rate::fps25;
        Timecode start { 1, 0, 0, 0 };
        int numFrames = 50;
        double peak = 0.5;   // linear amplitude of the square wave
        double speed = 1.0;  // wind: 2.0 plays twice as fast, 0.5 half as fast
    };

    /** Frames start..start+numFrames-1, through libltc's encoder. */
    std::vector<float> encodeWithLibltc (const Options&);

    /** The same frames from the independent encoder. */
    std::vector<float> encodeIndependently (const Options&);

    /** Time-reversed copy: played backwards, the last frame comes first. */
    std::vector<float> reversed (std::vector<float> samples);

    /** A second-order low-pass with a resonant peak (Q 1.2), as an analogue path or a converter's
        filter would shape it: square-wave LTC overshoots its level by some 15 %. */
    std::vector<float> bandLimited (const std::vector<float>& samples, double sampleRate, double cutoffHz);

    /** Adds white noise at the given signal-to-noise ratio (relative to the signal's RMS); seeded. */
    std::vector<float> withNoise (const std::vector<float>& samples, double snrDb, uint32_t seed = 1);

    /** Scales so that the largest magnitude equals `peak`. */
    std::vector<float> normalised (std::vector<float> samples, double peak);

    float largestMagnitude (const std::vector<float>& samples);
}
