// The input level of the first channel: instant attack, 0.3 s release, silence holds.

#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Block = std::vector<float>;

    // 480 samples are 10 ms at 48 kHz, the default rate of levelAfter.
    Block constant (float value, int numSamples = 480) { return Block (static_cast<size_t> (numSamples), value); }

    // A single sample in the middle of a silent block, so the level comes from that one peak.
    Block withPeakAt (float value, int numSamples = 480)
    {
        auto block = constant (0.0f, numSamples);
        block[static_cast<size_t> (numSamples / 2)] = value;
        return block;
    }

    // Builds a fresh processor on every call. Channel 1 always holds 0.9, so a level above the
    // first channel's would show that it had been metered.
    double levelAfter (const std::vector<Block>& blocks, double sampleRate = 48000.0)
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);

        juce::MidiBuffer midi;
        for (const auto& block : blocks)
        {
            juce::AudioBuffer<float> buffer (2, static_cast<int> (block.size()));
            buffer.copyFrom (0, 0, block.data(), buffer.getNumSamples());
            buffer.copyFrom (1, 0, constant (0.9f, buffer.getNumSamples()).data(), buffer.getNumSamples());  // never metered
            processor.processBlock (buffer, midi);
        }

        return processor.getSnapshot().levelDb;
    }

    const float nearestFloatToThreshold = 1.0e-5f;  // 9.999999747378752e-06, just below 1e-5
    // The next representable float, so the two values straddle the silence threshold.
    const float nextFloatAbove = std::nextafter (nearestFloatToThreshold, 1.0f);
}

TEST (LevelMeter, WorkedCases)
{
    struct Case { const char* what; std::vector<Block> blocks; double expectedDb; };

    // Release follows envelope = peak + (envelope - peak) × exp(-t / 0.3), with t the block's
    // duration in seconds. After full scale, 480 samples of 0.5 at 48 kHz give 0.5 + 0.5 ×
    // exp(-0.01 / 0.3) = 0.98361, which is -0.1436 dB. A block peaking at or below the float
    // nearest 1e-5, or holding an infinite sample, leaves the envelope unchanged. With nothing
    // measured, the level reads -144 dB.
    const Case cases[] = {
        { "nothing measured yet", {}, -144.0 },
        { "full scale", { constant (1.0f) }, 0.0 },
        { "half scale", { constant (0.5f) }, -6.020599913279624 },
        { "negative samples count by magnitude", { Block { -0.8f, 0.3f, 0.1f } }, 20.0 * std::log10 (0.800000011920929) },
        { "beyond full scale is not limited", { withPeakAt (2.0f) }, 6.020599913279624 },
        { "release over 480 samples at 48 kHz", { constant (1.0f), constant (0.5f, 480) }, -0.14355850958673266 },
        { "a peak equal to the envelope stays there", { constant (0.5f), constant (0.5f) }, -6.020599913279624 },
        { "the float nearest 1e-5 is silence", { withPeakAt (nearestFloatToThreshold) }, -144.0 },
        { "the next float up is measured", { withPeakAt (nextFloatAbove) }, 20.0 * std::log10 (static_cast<double> (nextFloatAbove)) },
        { "silence holds the level", { constant (0.5f), constant (0.0f), withPeakAt (nearestFloatToThreshold) }, -6.020599913279624 },
        { "a quieter signal pulls it down only to its own peak", { constant (1.0f), constant (0.25f, 48000) }, 20.0 * std::log10 (0.25 + 0.75 * std::exp (-1.0 / 0.3)) },
        { "an infinite sample measures nothing", { constant (0.5f), withPeakAt (std::numeric_limits<float>::infinity()) }, -6.020599913279624 },
        { "nor does a negative infinite one", { withPeakAt (-std::numeric_limits<float>::infinity()), constant (0.25f) }, -12.041199826559248 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (levelAfter (c.blocks), c.expectedDb, 1e-9) << c.what;
}

TEST (LevelMeter, FallsAsFastPerSecondWhateverTheBlockSize)
{
    for (const auto sampleRate : { 44100.0, 96000.0 })
    {
        std::vector<double> levels;
        for (const auto blockSize : { 32, 441, 4096 })
        {
            std::vector<Block> blocks { constant (1.0f, blockSize) };
            // Integer division sets how many quiet blocks follow: at 44.1 kHz that is 137 blocks
            // of 32, 10 of 441 or 1 of 4096. The elapsed time is taken from the samples actually
            // played: 4384, 4410 or 4096.
            const auto numBlocks = static_cast<int> (sampleRate) / 10 / blockSize;
            for (int i = 0; i < numBlocks; ++i)
                blocks.push_back (constant (0.1f, blockSize));

            const auto seconds = numBlocks * blockSize / sampleRate;
            // 0.1f is widened to double because the meter sees the float value, and the 1e-9
            // tolerance would not absorb its difference from 0.1.
            const auto quiet = static_cast<double> (0.1f);
            const auto expected = quiet + (1.0 - quiet) * std::exp (-seconds / 0.3);
            EXPECT_NEAR (levelAfter (blocks, sampleRate), 20.0 * std::log10 (expected), 1e-9) << blockSize << " at " << sampleRate;
        }
    }
}

TEST (LevelMeter, IgnoresBlocksWithoutAudioAndStartsAfreshAfterPrepare)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    ProcessorDriver::playConstant (processor, 1.0f, 64);
    ASSERT_EQ (processor.getSnapshot().levelDb, 0.0);

    // A buffer flagged as cleared is silence, whatever its memory still holds.
    std::vector<float> memory (64, 0.0f);
    float* channels[] = { memory.data() };
    juce::AudioBuffer<float> cleared (channels, 1, 64);
    cleared.clear();
    std::fill (memory.begin(), memory.end(), 0.25f);
    // None of these three blocks is metered: the flagged one despite its 0.25 samples, and the two
    // with no channels or no samples.
    processor.processBlock (cleared, midi);

    juce::AudioBuffer<float> noChannels (0, 256);
    processor.processBlock (noChannels, midi);

    juce::AudioBuffer<float> noSamples (1, 0);
    processor.processBlock (noSamples, midi);

    EXPECT_EQ (processor.getSnapshot().levelDb, 0.0);

    // The envelope starts from nothing again, so the first block sets the level outright.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getSnapshot().levelDb, 0.0);
    ProcessorDriver::playConstant (processor, 0.25f, 64);
    EXPECT_NEAR (processor.getSnapshot().levelDb, -12.041199826559248, 1e-12);

    // A later infinite sample leaves no trace in the next finite block either.
    ProcessorDriver::playConstant (processor, std::numeric_limits<float>::infinity(), 64);
    // After the ignored infinite block, 0.5 attacks straight from the 0.25 envelope up to -6.02
    // dB.
    ProcessorDriver::playConstant (processor, 0.5f, 64);
    EXPECT_NEAR (processor.getSnapshot().levelDb, -6.020599913279624, 1e-12);
}
