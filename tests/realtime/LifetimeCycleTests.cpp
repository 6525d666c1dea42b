// One instance through many activations, as a host that the user keeps stopping, re-routing and
// changing sample rate would drive it. In the AddressSanitizer build LeakSanitizer checks at exit
// that every decoder went back; the Release build counts allocations and frees instead.

#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>

TEST (ActivationCycles, EachOneDecodesAfreshAndLeavesNothingBehind)
{
    constexpr std::array<double, 3> sampleRates { 44100.0, 48000.0, 96000.0 };
    constexpr int cycles = 1000;
    constexpr int blockSize = 2048;

    std::array<std::vector<float>, sampleRates.size()> audio;
    for (size_t i = 0; i < sampleRates.size(); ++i)
    {
        LtcSignal::Options options;
        options.sampleRate = sampleRates[i];
        options.numFrames = 8;
        audio[i] = LtcSignal::encodeWithLibltc (options);
    }

    QuorelLTCReaderAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int cyclesWithoutSignal = 0;
    int cyclesWithStaleSignal = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto which = static_cast<size_t> (cycle) % sampleRates.size();
        const auto& signal = audio[which];

        processor.prepareToPlay (sampleRates[which], blockSize);
        cyclesWithStaleSignal += processor.getSnapshot().hasSignal ? 1 : 0;

        for (size_t offset = 0; offset < signal.size(); offset += blockSize)
        {
            const auto n = static_cast<int> (std::min (signal.size() - offset, static_cast<size_t> (blockSize)));
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, signal.data() + offset, n);
            processor.processBlock (buffer, midi);
        }

        const auto snapshot = processor.getSnapshot();
        cyclesWithoutSignal += (snapshot.locked && snapshot.frames == 6) ? 0 : 1;

        processor.releaseResources();
    }

    EXPECT_EQ (cyclesWithStaleSignal, 0);
    EXPECT_EQ (cyclesWithoutSignal, 0);
}

// A host that destroys an instance while it is still active must not leak the decoder either.
TEST (ActivationCycles, DestroyingAnActiveInstanceLeavesNothingBehind)
{
    for (int i = 0; i < 100; ++i)
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (44100.0, 512);
    }
}
