// LTC as it arrives in real studios, not as an encoder makes it: too hot, too quiet, noisy,
// winding, or many frames in one huge block. Each must still decode to the right frame.

#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    enum class Encoder { libltc, independent };

    struct Case
    {
        const char* name;
        Encoder encoder;
        double speed;
        double peakDb;        // the peak after shaping
        bool overshoot;       // band-limited, so the square wave rings above its level
        double snrDb;         // 0: no noise
        int numFrames;
        int blockSize;        // 0: the whole signal in one block
    };

    constexpr double sampleRate = 48000.0;

    std::vector<float> signalFor (const Case& c, const LtcSignal::Options& options)
    {
        auto audio = c.encoder == Encoder::libltc ? LtcSignal::encodeWithLibltc (options)
                                                  : LtcSignal::encodeIndependently (options);
        if (c.overshoot)
            audio = LtcSignal::bandLimited (audio, sampleRate, 8000.0);
        if (c.snrDb > 0.0)
            audio = LtcSignal::withNoise (audio, c.snrDb);
        return LtcSignal::normalised (std::move (audio), std::pow (10.0, c.peakDb / 20.0));
    }

    void play (QuorelLTCReaderAudioProcessor& processor, const std::vector<float>& audio, int blockSize)
    {
        if (blockSize == 0)
            blockSize = static_cast<int> (audio.size());

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (size_t offset = 0; offset < audio.size(); offset += static_cast<size_t> (blockSize))
        {
            const auto n = static_cast<int> (std::min (audio.size() - offset, static_cast<size_t> (blockSize)));
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, audio.data() + offset, n);
            buffer.copyFrom (1, 0, audio.data() + offset, n);
            processor.processBlock (buffer, midi);
        }
    }

    class HostileSignal : public ::testing::TestWithParam<Case> {};
}

TEST_P (HostileSignal, DecodesToTheLastFrame)
{
    const auto& c = GetParam();

    LtcSignal::Options options;
    options.sampleRate = sampleRate;
    options.rate = LtcSignal::Rate::fps25;
    options.start = { 13, 59, 58, 3 };
    options.numFrames = c.numFrames;
    options.speed = c.speed;

    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (sampleRate, c.blockSize);
    play (processor, signalFor (c, options), c.blockSize);

    const auto snapshot = processor.getSnapshot();
    const auto expected = LtcSignal::advance (options.start, c.numFrames - 2, options.rate);

    EXPECT_TRUE (snapshot.locked);
    EXPECT_FALSE (snapshot.reverse);
    EXPECT_EQ ((LtcSignal::Timecode { snapshot.hours, snapshot.minutes, snapshot.seconds, snapshot.frames }), expected);
    EXPECT_NEAR (snapshot.measuredFps, 25.0 * c.speed, 0.01 * 25.0 * c.speed);
    // The meter follows block peaks, which noise spreads a little below the signal's overall peak.
    EXPECT_LE (snapshot.levelDb, c.peakDb + 0.05);
    EXPECT_GE (snapshot.levelDb, c.peakDb - 1.0);
}

INSTANTIATE_TEST_SUITE_P (Studio, HostileSignal,
    ::testing::Values (
        //    name               encoder               speed  peak dB overshoot SNR  frames block
        Case { "hot0_6dB",       Encoder::libltc,      1.0,   0.6,    true,     0.0, 60,    512 },
        Case { "hot6dB",         Encoder::independent, 1.0,   6.0,    true,     0.0, 60,    512 },
        Case { "quiet36dB",      Encoder::libltc,      1.0,   -36.0,  false,    0.0, 60,    512 },
        Case { "noise20dB",      Encoder::independent, 1.0,   -6.0,   false,    20.0, 60,   512 },
        Case { "slowWind",       Encoder::libltc,      0.5,   -6.0,   false,    0.0, 40,    512 },
        Case { "fastWind",       Encoder::independent, 2.0,   -6.0,   false,    0.0, 120,   512 },
        Case { "fortyFramesInOneBlock", Encoder::libltc, 1.0, -6.0,   false,    0.0, 40,    0 }),
    [] (const ::testing::TestParamInfo<Case>& tested) { return std::string (tested.param.name); });
