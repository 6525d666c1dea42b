/*
 * Produces linear timecode audio for tests in two separate ways, through libltc and through a
 * biphase-mark encoder built on frameBits, so the two can be checked against each other. Both take
 * the same Options (start, rate, frame count, sample rate, speed and peak) and step timecode with
 * advance, which keeps drop-frame numbering. The other helpers alter a signal for decoder tests:
 * reversing it, low-pass filtering it, adding seeded Gaussian noise and rescaling it to a peak.
 */
#include "LtcSignal.h"

#include <ltc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

namespace LtcSignal
{
    double framesPerSecond (Rate rate)
    {
        switch (rate)
        {
            // The 1001 divisor gives about 23.976 and 29.97 frames per second.
            case Rate::fps23976:   return 24000.0 / 1001.0;
            case Rate::fps24:      return 24.0;
            case Rate::fps25:      return 25.0;
            case Rate::fps2997df:
            case Rate::fps2997ndf: return 30000.0 / 1001.0;
            case Rate::fps30:      return 30.0;
        }
        return 25.0;
    }

    // Frame numbers per timecode second: 29.97 drop and non-drop both count 0 to 29.
    int framesPerTimecodeSecond (Rate rate)
    {
        switch (rate)
        {
            case Rate::fps23976:
            case Rate::fps24: return 24;
            case Rate::fps25: return 25;
            default:          return 30;
        }
    }

    bool isDropFrame (Rate rate) { return rate == Rate::fps2997df; }

    const char* name (Rate rate)
    {
        switch (rate)
        {
            case Rate::fps23976:   return "23.976";
            case Rate::fps24:      return "24";
            case Rate::fps25:      return "25";
            case Rate::fps2997df:  return "29.97DF";
            case Rate::fps2997ndf: return "29.97NDF";
            case Rate::fps30:      return "30";
        }
        return "?";
    }

    // Moves count frames forward or back one at a time, skipping numbers drop-frame leaves out and
    // wrapping at 24 hours, so time grows with count.
    Timecode advance (Timecode t, int64_t count, Rate rate)
    {
        const int base = framesPerTimecodeSecond (rate);
        const bool drop = isDropFrame (rate);

        auto isValid = [&] (const Timecode& c)
        {
            // Drop-frame code skips frame numbers 0 and 1 at the start of every minute but each tenth.
            return ! (drop && c.seconds == 0 && c.frames < 2 && c.minutes % 10 != 0);
        };

        // Drop-frame, forward from 00:00:59:29: 00:01:00:00 and 00:01:00:01 are invalid, so it
        // lands on 00:01:00:02; one step back returns to 00:00:59:29.
        auto step = [&] (int direction)
        {
            do
            {
                t.frames += direction;
                if (t.frames >= base) { t.frames = 0; ++t.seconds; }
                if (t.frames < 0)     { t.frames = base - 1; --t.seconds; }
                if (t.seconds >= 60)  { t.seconds = 0; ++t.minutes; }
                if (t.seconds < 0)    { t.seconds = 59; --t.minutes; }
                if (t.minutes >= 60)  { t.minutes = 0; ++t.hours; }
                if (t.minutes < 0)    { t.minutes = 59; --t.hours; }
                if (t.hours >= 24)    t.hours = 0;
                if (t.hours < 0)      t.hours = 23;
            } while (! isValid (t));
        };

        for (int64_t i = 0; i < count; ++i)  step (1);
        for (int64_t i = 0; i > count; --i)  step (-1);
        return t;
    }

    // Chosen by frame count, so both 29.97 rates and 30 share the 525-line standard.
    static LTC_TV_STANDARD standardFor (Rate rate)
    {
        switch (framesPerTimecodeSecond (rate))
        {
            case 24: return LTC_TV_FILM_24;
            case 25: return LTC_TV_625_50;
            default: return LTC_TV_525_60;
        }
    }

    std::vector<float> encodeWithLibltc (const Options& o)
    {
        // Wind is audio played faster or slower: encode at a proportionally different sample rate.
        const double encodeRate = o.sampleRate / o.speed;
        const double fps = framesPerSecond (o.rate);
        auto* encoder = ltc_encoder_create (encodeRate, fps, standardFor (o.rate), LTC_BGF_DONT_TOUCH);
        if (encoder == nullptr)
            throw std::runtime_error ("ltc_encoder_create failed");

        SMPTETimecode start {};
        start.hours = static_cast<unsigned char> (o.start.hours);
        start.mins = static_cast<unsigned char> (o.start.minutes);
        start.secs = static_cast<unsigned char> (o.start.seconds);
        start.frame = static_cast<unsigned char> (o.start.frames);
        ltc_encoder_set_timecode (encoder, &start);

        // libltc sets the drop-frame bit for 29.97 by itself; non-drop 29.97 clears it again.
        LTCFrame frame {};
        // Read after setting the timecode so that only the drop-frame bit changes.
        ltc_encoder_get_frame (encoder, &frame);
        frame.dfbit = isDropFrame (o.rate) ? 1u : 0u;
        ltc_encoder_set_frame (encoder, &frame);

        std::vector<float> out;
        // Room for one spare frame; at 48000 Hz, speed 1 and 25 fps a frame is 1920 samples.
        out.reserve (static_cast<size_t> (encodeRate / fps * (o.numFrames + 1)));

        for (int i = 0; i < o.numFrames; ++i)
        {
            ltc_encoder_encode_frame (encoder);
            ltcsnd_sample_t* buffer = nullptr;
            // The last argument flushes libltc's buffer, so each call returns only the frame just
            // encoded.
            const int length = ltc_encoder_get_bufferptr (encoder, &buffer, 1);
            for (int s = 0; s < length; ++s)
                out.push_back (static_cast<float> ((buffer[s] - 128.0) / 127.0));
            ltc_encoder_inc_timecode (encoder);
        }

        ltc_encoder_free (encoder);
        return normalised (std::move (out), o.peak);
    }

    namespace
    {
        void putBits (std::array<int, 80>& bits, int first, int count, int value)
        {
            for (int i = 0; i < count; ++i)
                bits[static_cast<size_t> (first + i)] = (value >> i) & 1;
        }

        std::array<int, 80> frameBits (const Timecode& t, Rate rate)
        {
            std::array<int, 80> bits {};
            // Fields are binary-coded decimal: frame 17 puts 7 in bits 0 to 3 and 1 in bits 8 and
            // 9; bits between the groups stay zero.
            putBits (bits, 0, 4, t.frames % 10);
            putBits (bits, 8, 2, t.frames / 10);
            bits[10] = isDropFrame (rate) ? 1 : 0;
            putBits (bits, 16, 4, t.seconds % 10);
            putBits (bits, 24, 3, t.seconds / 10);
            putBits (bits, 32, 4, t.minutes % 10);
            putBits (bits, 40, 3, t.minutes / 10);
            putBits (bits, 48, 4, t.hours % 10);
            putBits (bits, 56, 2, t.hours / 10);

            // Sync word, in the order the bits are sent: 0011 1111 1111 1101.
            const int sync[16] = { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1 };
            for (int i = 0; i < 16; ++i)
                bits[static_cast<size_t> (64 + i)] = sync[i];

            // The polarity bit keeps the count of ones even, so every frame starts on the same edge.
            int ones = 0;
            for (auto b : bits)
                ones += b;
            // Counted while the polarity bit is still zero: for 00:00:00:00 non-drop the sync word
            // alone has 13 ones, so the bit becomes 1 and the frame holds 14. 25 fps keeps it in
            // bit 59, the other rates in bit 27.
            bits[framesPerTimecodeSecond (rate) == 25 ? 59 : 27] = ones % 2;
            return bits;
        }
    }

    std::vector<float> encodeIndependently (const Options& o)
    {
        // At 48000 Hz, 25 fps and speed 1 this is 24 samples per bit; at 29.97 about 20.02, so a
        // bit takes 20 or 21 samples.
        const double samplesPerBit = o.sampleRate / (framesPerSecond (o.rate) * o.speed * 80.0);
        std::vector<float> out;
        out.reserve (static_cast<size_t> (samplesPerBit * 80.0 * (o.numFrames + 1)));

        // Biphase mark: the level flips at every bit boundary, and once more mid-bit for a one.
        double level = -1.0;
        double bitStart = 0.0;
        size_t next = 0;
        Timecode t = o.start;

        for (int f = 0; f < o.numFrames; ++f)
        {
            const auto bits = frameBits (t, o.rate);
            for (int b = 0; b < 80; ++b)
            {
                // Starting from -1, the first bit comes out positive; for a one, the flip after
                // the sample loop lets the next bit start from the second-half level.
                level = -level;
                const double middle = bitStart + samplesPerBit / 2.0;
                const double end = bitStart + samplesPerBit;
                // next counts whole samples across all bits and frames, so fractional bit
                // boundaries do not drift over a long signal.
                for (; static_cast<double> (next) < end; ++next)
                {
                    const bool secondHalf = bits[static_cast<size_t> (b)] == 1 && static_cast<double> (next) >= middle;
                    out.push_back (static_cast<float> ((secondHalf ? -level : level) * o.peak));
                }
                if (bits[static_cast<size_t> (b)] == 1)
                    level = -level;
                bitStart = end;
            }
            // The next frame's number comes from advance, so drop-frame numbering holds.
            t = advance (t, 1, o.rate);
        }
        return out;
    }

    std::vector<float> reversed (std::vector<float> samples)
    {
        std::reverse (samples.begin(), samples.end());
        return samples;
    }

    std::vector<float> bandLimited (const std::vector<float>& in, double sampleRate, double cutoffHz)
    {
        // RBJ low-pass biquad.
        const double q = 1.2;
        // w0 is the cutoff in radians per sample; a Q of 1.2, above 0.707, lets the response rise
        // somewhat near the cutoff.
        const double w0 = 2.0 * M_PI * cutoffHz / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double cosw = std::cos (w0);
        const double a0 = 1.0 + alpha;
        // Coefficients are divided by a0, so the filter step needs no division; the state starts
        // from silence.
        const double b0 = (1.0 - cosw) / 2.0 / a0, b1 = (1.0 - cosw) / a0, b2 = b0;
        const double a1 = -2.0 * cosw / a0, a2 = (1.0 - alpha) / a0;

        std::vector<float> out (in.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double x = in[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            out[i] = static_cast<float> (y);
        }
        return out;
    }

    std::vector<float> withNoise (const std::vector<float>& in, double snrDb, uint32_t seed)
    {
        double sumSquares = 0.0;
        for (auto s : in)
            sumSquares += static_cast<double> (s) * s;
        // An empty input divides by 1, giving rms 0 and an empty output.
        const double rms = std::sqrt (sumSquares / static_cast<double> (std::max<size_t> (in.size(), 1)));

        std::mt19937 random (seed);
        // Noise deviation is rms over the linear ratio: rms 0.5 at 20 dB gives 0.05. The same seed
        // gives the same noise.
        std::normal_distribution<double> noise (0.0, rms / std::pow (10.0, snrDb / 20.0));
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<float> (in[i] + noise (random));
        return out;
    }

    float largestMagnitude (const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (auto s : samples)
            peak = std::max (peak, std::abs (s));
        return peak;
    }

    std::vector<float> normalised (std::vector<float> samples, double peak)
    {
        const auto current = largestMagnitude (samples);
        // An all-zero signal is returned unchanged; otherwise each sample is scaled by peak /
        // current, e.g. 0.5 / 0.8 = 0.625.
        if (current > 0.0f)
            for (auto& s : samples)
                s = static_cast<float> (s * (peak / current));
        return samples;
    }
}
