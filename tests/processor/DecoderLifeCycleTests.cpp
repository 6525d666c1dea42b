// When the processor creates and frees its decoder, and with which arguments.

#include "ProcessorDriver.h"
#include "ScriptedDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ScriptedDecoder::state;
using Kind = ScriptedDecoder::Event::Kind;

// The expected estimate is the sample rate divided by 25, rounded to the nearest whole number, at
// least 1 and at most INT_MAX: 44100/25 = 1764, 44112.5/25 = 1764.5 gives 1765, 12/25 = 0.48 gives
// 1 rather than 0, and 1e300 clamps to INT_MAX. The queue length is 32 in every case.
TEST (DecoderLifeCycle, EstimateAndQueueLengthForEverySampleRate)
{
    struct Case { double sampleRate; int estimate; };

    const Case cases[] = {
        { 8000.0, 320 }, { 44100.0, 1764 }, { 48000.0 * 1000.0 / 1001.0, 1918 }, { 48000.0, 1920 },
        { 88200.0, 3528 }, { 96000.0, 3840 }, { 192000.0, 7680 },
        { 44112.5, 1765 },  // a half rounds away from zero
        { 62.5, 3 }, { 37.5, 2 }, { 12.0, 1 }, { 0.0, 1 }, { -48000.0, 1 },
        // No host sends these; they must not reach an undefined conversion.
        { std::numeric_limits<double>::quiet_NaN(), 1 },
        { 1.0e300, std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
    {
        // The events are cleared for each case, so events[0] is the create event of this case's
        // processor. Its destruction in the inner scope adds a free, which the checks below
        // ignore.
        state().events.clear();
        {
            QuorelLTCReaderAudioProcessor processor;
            processor.prepareToPlay (c.sampleRate, 512);
        }
        ASSERT_GE (state().events.size(), 1u);
        EXPECT_EQ (state().events[0].samplesPerFrame, c.estimate) << c.sampleRate;
        EXPECT_EQ (state().events[0].queueLength, 32) << c.sampleRate;
    }
}

TEST (DecoderLifeCycle, EachActivationReplacesTheDecoderAndReleaseFreesItOnce)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.releaseResources();
    EXPECT_TRUE (state().events.empty()) << "nothing to free before the first activation";

    processor.prepareToPlay (48000.0, 512);
    processor.prepareToPlay (44100.0, 8192);
    // A second prepareToPlay frees the first decoder before it creates the new one, so the order
    // is create, free of that same decoder, then create.
    ASSERT_EQ (state().events.size(), 3u);
    const auto first = state().events[0].decoder;
    EXPECT_EQ (state().events[1].kind, Kind::free);
    EXPECT_EQ (state().events[1].decoder, first);
    EXPECT_EQ (state().events[2].kind, Kind::create);
    EXPECT_EQ (state().liveDecoders.size(), 1u);

    processor.releaseResources();
    processor.releaseResources();
    // Only the first release frees anything; the second adds nothing, which leaves two frees in
    // all: one from the replacement and one from the release.
    EXPECT_EQ (state().count (Kind::free), 2);
    EXPECT_TRUE (state().liveDecoders.empty());
}

TEST (DecoderLifeCycle, TheDestructorFreesOnlyWhatAHostLeftBehind)
{
    {
        QuorelLTCReaderAudioProcessor neverActivated;
    }
    {
        QuorelLTCReaderAudioProcessor released;
        released.prepareToPlay (48000.0, 512);
        released.releaseResources();
    }
    // Of the first two processors only the released one freed a decoder, and its destructor did
    // not free it again.
    EXPECT_EQ (state().count (Kind::free), 1);

    {
        QuorelLTCReaderAudioProcessor leftActive;
        leftActive.prepareToPlay (48000.0, 512);
    }
    EXPECT_EQ (state().count (Kind::free), 2);
    EXPECT_TRUE (state().liveDecoders.empty());
}

TEST (DecoderLifeCycle, WithoutADecoderTheReaderStillMetersAndCountsSamples)
{
    // With creation failing, the create event carries a null decoder, and every block must then
    // skip decoding.
    state().failCreation = true;
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_EQ (state().events.size(), 1u);
    ASSERT_EQ (state().events[0].decoder, nullptr);

    ProcessorDriver::playConstant (processor, 0.5f, 512);
    EXPECT_TRUE (state().writes.empty());
    EXPECT_EQ (state().reads, 0);
    EXPECT_FALSE (processor.getSnapshot().hasSignal);
    // 20·log10(0.5) ≈ -6.0206 dB: the meter still runs on a constant 0.5 input.
    EXPECT_NEAR (processor.getSnapshot().levelDb, -6.0206, 1e-4);

    // With the decoder gone after a lock, the blocks that keep coming still move the position on,
    // so the lock runs out as it would in silence.
    state().failCreation = false;
    processor.prepareToPlay (48000.0, 512);
    ScriptedDecoder::schedule (ScriptedDecoder::frame (1, 0, 0, 0, 0, 999));
    ProcessorDriver::playSilence (processor, 1000);
    ASSERT_TRUE (processor.getSnapshot().locked);

    processor.releaseResources();
    // The write count is taken here so the check at the end shows that no block reached a decoder
    // after the release.
    const auto writes = state().writes.size();
    ProcessorDriver::playSilence (processor, 9599 - 1);
    EXPECT_TRUE (processor.getSnapshot().locked);
    // One more sample makes the lock run out, while the last timecode stays shown with hasSignal
    // still set.
    ProcessorDriver::playSilence (processor, 1);
    EXPECT_FALSE (processor.getSnapshot().locked);
    EXPECT_TRUE (processor.getSnapshot().hasSignal);
    EXPECT_EQ (state().writes.size(), writes);
}
