// Turns arbitrary bytes into a host's worst day: activations at sample rates no host should send,
// blocks of any size and channel count, samples that are not numbers, infinite, huge, subnormal
// or LTC far above full scale. After every block the audio must have passed through bit for bit
// and every snapshot field must be in its range. A violation aborts, which both libFuzzer and the
// replay driver report with the input that caused it.

#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // Reads the fuzzer's bytes front to back; past the end every read gives zero.
    class ByteReader
    {
    public:
        ByteReader (const uint8_t* d, size_t s) : data (d), size (s) {}

        bool atEnd() const noexcept { return position >= size; }

        uint8_t byte() noexcept { return position < size ? data[position++] : 0; }

        uint32_t u32() noexcept
        {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value = (value << 8) | byte();
            return value;
        }

        double f64() noexcept
        {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | byte();
            double value;
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        float f32() noexcept
        {
            const auto bits = u32();
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

    private:
        const uint8_t* data;
        size_t size;
        size_t position = 0;
    };

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "processor fuzz: %s\n", what);
        std::abort();
    }

    double sampleRateFrom (ByteReader& in)
    {
        constexpr auto inf = std::numeric_limits<double>::infinity();
        static const double rates[] = {
            48000.0, 44100.0, 96000.0, 192000.0, 8000.0, 47952.048, 44112.5,
            0.0, -0.0, -48000.0, -inf, inf, std::numeric_limits<double>::quiet_NaN(),
            1.0e-300, std::numeric_limits<double>::denorm_min(), 12.0, 37.5, 62.5,
            1.0e300, std::numeric_limits<double>::max(), 2.0e9, 9.3e18
        };
        constexpr auto numRates = sizeof (rates) / sizeof (rates[0]);

        const auto choice = in.byte();
        return choice < numRates ? rates[choice] : (choice < 200 ? rates[choice % numRates] : in.f64());
    }

    int blockLengthFrom (ByteReader& in)
    {
        switch (in.byte() % 4)
        {
            case 0:  return in.byte() % 17;
            case 1:  return static_cast<int> (in.u32() % 4097);
            case 2:  return static_cast<int> (in.u32() % 70001);
            default: return 512;
        }
    }

    // LTC to draw from; sequential blocks continue it, so frames really complete across blocks.
    struct LtcSources
    {
        std::vector<float> forward, backward, dropFrame;

        LtcSources()
        {
            LtcSignal::Options options;
            options.numFrames = 60;
            forward = LtcSignal::encodeWithLibltc (options);
            backward = LtcSignal::reversed (forward);
            options.rate = LtcSignal::Rate::fps2997df;
            dropFrame = LtcSignal::encodeIndependently (options);
        }
    };

    const LtcSources& ltcSources()
    {
        static const LtcSources sources;
        return sources;
    }

    float specialValue (uint8_t choice)
    {
        constexpr auto inf = std::numeric_limits<float>::infinity();
        static const float values[] = {
            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::signaling_NaN(), inf, -inf, 1.0e30f, -1.0e30f,
            std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::min() / 2.0f, 0.0f, -0.0f, 1.0f, -1.0f, 1.0000001f, 1.0e-5f
        };
        return values[choice % (sizeof (values) / sizeof (values[0]))];
    }

    void fillChannel (float* samples, int length, ByteReader& in, size_t& ltcCursor)
    {
        const auto& ltc = ltcSources();
        const auto kind = in.byte() % 6;

        if (kind == 0)
        {
            std::fill (samples, samples + length, 0.0f);
            return;
        }

        if (kind == 1 || kind == 2)  // LTC at any gain, from far below to far above full scale
        {
            const auto& source = in.byte() % 3 == 0 ? ltc.backward : (in.byte() % 2 == 0 ? ltc.forward : ltc.dropFrame);
            const auto gain = static_cast<float> (std::pow (10.0, (static_cast<int> (in.byte()) - 160) / 20.0));
            const auto sprinkle = kind == 2 ? 1 + in.byte() : 0;  // every n-th sample becomes a special value
            const auto special = specialValue (in.byte());

            for (int i = 0; i < length; ++i)
            {
                samples[i] = source[(ltcCursor + static_cast<size_t> (i)) % source.size()] * gain;
                if (sprinkle != 0 && i % sprinkle == 0)
                    samples[i] = special;
            }
            return;
        }

        if (kind == 3)  // a run of one special value
        {
            std::fill (samples, samples + length, specialValue (in.byte()));
            return;
        }

        if (kind == 4)  // special values, cycling
        {
            const auto start = in.byte();
            for (int i = 0; i < length; ++i)
                samples[i] = specialValue (static_cast<uint8_t> (start + i));
            return;
        }

        // Raw bit patterns from the input, repeated.
        float pattern[8];
        for (auto& value : pattern)
            value = in.f32();
        for (int i = 0; i < length; ++i)
            samples[i] = pattern[i % 8];
    }

    void checkSnapshot (const TimecodeSnapshot& s)
    {
        const auto inByteRange = [] (int value) { return value >= 0 && value <= 255; };

        if (! (inByteRange (s.hours) && inByteRange (s.minutes) && inByteRange (s.seconds) && inByteRange (s.frames)))
            fail ("a time field left 0..255");
        if (s.locked && ! s.hasSignal)
            fail ("locked without a signal");
        if (! (std::isfinite (s.measuredFps) && s.measuredFps >= 0.0))
            fail ("measured rate not finite or negative");
        if (! (std::isfinite (s.nominalFps) && s.nominalFps >= 0.0))
            fail ("nominal rate not finite or negative");
        if (! (std::isfinite (s.levelDb) || s.levelDb == -144.0))
            fail ("level not finite");
    }

    void useLayout (QuorelLTCReaderAudioProcessor& processor, bool mono)
    {
        const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            fail ("a matching mono or stereo layout was refused");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ByteReader in (data, size);
    QuorelLTCReaderAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    std::vector<float> before;
    size_t ltcCursor = 0;
    bool active = false;
    int operations = 0;
    int64_t sampleBudget = 300000;

    while (! in.atEnd() && ++operations < 200)
    {
        switch (in.byte() % 5)
        {
            case 0:
                processor.prepareToPlay (sampleRateFrom (in), static_cast<int> (in.u32()));
                active = true;
                break;

            case 1:
                processor.releaseResources();
                active = false;
                break;

            case 2:
                // Hosts change the layout only while the plug-in is inactive.
                if (! active)
                    useLayout (processor, in.byte() % 2 == 0);
                break;

            case 3:
            {
                const auto numSamples = blockLengthFrom (in);
                const auto numChannels = static_cast<int> (in.byte() % 9);

                // A budget of samples per input keeps the fuzzer fast enough to explore.
                sampleBudget -= static_cast<int64_t> (numSamples) * std::max (1, numChannels);
                if (sampleBudget < 0)
                    return 0;
                buffer.setSize (numChannels, numSamples, false, false, true);

                for (int ch = 0; ch < numChannels; ++ch)
                    fillChannel (buffer.getWritePointer (ch), numSamples, in, ltcCursor);

                if (numChannels > 0 && in.byte() % 8 == 0)
                    buffer.clear();  // flagged as cleared: zeros, and no channel needs clearing

                before.resize (static_cast<size_t> (numChannels) * static_cast<size_t> (numSamples));
                for (int ch = 0; ch < numChannels && numSamples > 0; ++ch)
                    std::memcpy (before.data() + static_cast<size_t> (ch * numSamples), buffer.getReadPointer (ch),
                                 static_cast<size_t> (numSamples) * sizeof (float));

                processor.processBlock (buffer, midi);
                ltcCursor += static_cast<size_t> (numSamples);

                // Outputs beyond the processor's inputs are cleared by design; with the layouts it
                // accepts there are none, so every channel must come back exactly as it went in.
                for (int ch = 0; ch < numChannels && numSamples > 0; ++ch)
                {
                    const auto clearedByDesign = ch >= processor.getTotalNumInputChannels()
                                              && ch < processor.getTotalNumOutputChannels();
                    const auto bytes = static_cast<size_t> (numSamples) * sizeof (float);
                    auto* expected = before.data() + static_cast<size_t> (ch * numSamples);

                    if (clearedByDesign)
                        std::fill (expected, expected + numSamples, 0.0f);

                    if (std::memcmp (buffer.getReadPointer (ch), expected, bytes) != 0)
                        fail ("the audio did not pass through bit for bit");
                }

                checkSnapshot (processor.getSnapshot());
                break;
            }

            default:
                checkSnapshot (processor.getSnapshot());
                break;
        }
    }

    if (in.byte() % 2 == 0)
        processor.releaseResources();  // else the destructor meets an active instance

    return 0;
}
