#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Plays mono audio through the processor in host-sized blocks, as a host would.
    void play (QuorelLTCReaderAudioProcessor& processor, const std::vector<float>& audio, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;
        for (size_t offset = 0; offset < audio.size(); offset += static_cast<size_t> (blockSize))
        {
            const auto n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blockSize), audio.size() - offset));
            buffer.setSize (1, n, false, false, true);
            buffer.copyFrom (0, 0, audio.data() + offset, n);
            processor.processBlock (buffer, midi);
        }
    }

    struct Case { double sampleRate; LtcSignal::Rate rate; };

    class Decoding : public ::testing::TestWithParam<Case> {};
}

TEST_P (Decoding, BothEncodersDecodeToTheLastFrame)
{
    const auto [sampleRate, rate] = GetParam();
    LtcSignal::Options options;
    options.sampleRate = sampleRate;
    options.rate = rate;
    options.start = { 10, 0, 58, 0 };
    options.numFrames = 90;

    for (const auto& audio : { LtcSignal::encodeWithLibltc (options), LtcSignal::encodeIndependently (options) })
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        play (processor, audio);

        const auto snapshot = processor.getSnapshot();
        // A frame completes with the first edge after its sync word, which the last frame never gets.
        const auto expected = LtcSignal::advance (options.start, options.numFrames - 2, rate);
        EXPECT_TRUE (snapshot.locked);
        EXPECT_EQ ((LtcSignal::Timecode { snapshot.hours, snapshot.minutes, snapshot.seconds, snapshot.frames }), expected);
        EXPECT_EQ (snapshot.dropFrame, LtcSignal::isDropFrame (rate));
        EXPECT_NEAR (snapshot.measuredFps, LtcSignal::framesPerSecond (rate), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Decoding,
    ::testing::Values (Case { 44100.0, LtcSignal::Rate::fps23976 }, Case { 48000.0, LtcSignal::Rate::fps24 },
                       Case { 48000.0, LtcSignal::Rate::fps25 }, Case { 48000.0, LtcSignal::Rate::fps2997df },
                       Case { 96000.0, LtcSignal::Rate::fps30 }));
