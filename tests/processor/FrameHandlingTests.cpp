// What the processor hands the decoder and what it makes of each frame, with a scripted decoder
// that reports frames at exact positions.

#include "ProcessorDriver.h"
#include "ScriptedDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using ScriptedDecoder::frame;
using ScriptedDecoder::schedule;
using ScriptedDecoder::state;
using ProcessorDriver::timecodeOf;

namespace
{
    // nominalFps is compared with EXPECT_EQ, so these must equal the published values exactly, not
    // only within a tolerance.
    constexpr double fps23976 = 24000.0 / 1001.0;
    constexpr double fps2997 = 30000.0 / 1001.0;

    // Reaches JUCE's protected bus setter, to force a layout that the processor would refuse.
    struct LayoutForcer : juce::AudioProcessor
    {
        // Naming &LayoutForcer::applyBusLayouts is allowed because the class derives from
        // juce::AudioProcessor. The member pointer it yields can then be called on any processor,
        // so the layout reaches the buses without setBusesLayout. The result is what
        // applyBusLayouts returns.
        static bool force (juce::AudioProcessor& processor, const BusesLayout& layout)
        {
            return (processor.*(&LayoutForcer::applyBusLayouts)) (layout);
        }
    };

    // A frame of `length` samples, `gap` samples after the previous one ended.
    struct FrameTrain
    {
        // The first frame of a train starts at sample 1000, as though the previous one had ended
        // at 999.
        int64_t nextStart = 1000;

        // With gap 1 the frames are back to back: from nextStart 1000, next (1920) spans 1000 to
        // 2919 and leaves nextStart at 2920, so next (1930) spans 2920 to 4849. A gap of g leaves
        // g - 1 unused samples in between, and a fractional length is truncated by the cast.
        LTCFrameExt next (double length, int64_t gap = 1)
        {
            const auto start = nextStart + gap - 1;
            const auto end = start + static_cast<int64_t> (length) - 1;
            nextStart = end + 1;
            // Only the positions differ between the frames a train returns; the other arguments
            // are the same every time.
            return frame (1, 0, 0, 0, start, end);
        }
    };

    // Schedules every frame, then plays silence far enough for the decoder to reach the furthest
    // position any frame names. Start and end are both checked because a frame read backwards has
    // its start after its end. Blocks are 4096 samples, and the + 1 turns the last zero-based
    // position into a sample count.
    void runFrames (QuorelLTCReaderAudioProcessor& processor, const std::vector<LTCFrameExt>& frames)
    {
        int64_t last = 0;
        for (const auto& f : frames)
        {
            schedule (f);
            last = std::max<int64_t> ({ last, f.off_start, f.off_end });
        }
        ProcessorDriver::playSilence (processor, last + 1, 4096);
    }
}

TEST (FrameHandling, EachBlockIsWrittenAtItsStreamPosition)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    ProcessorDriver::playSilence (processor, 4 * 512);

    juce::AudioBuffer<float> noChannels (0, 256);
    processor.processBlock (noChannels, midi);
    juce::AudioBuffer<float> noSamples (1, 0);
    processor.processBlock (noSamples, midi);
    ProcessorDriver::playSilence (processor, 512);

    // Four 512-sample blocks land at 0, 512, 1024 and 1536. The block with no channels writes
    // nothing but still moves the position on by its 256 samples. The block with no samples
    // neither writes nor moves it, so the next 512-sample block is written at 2048 + 256 = 2304.
    const int64_t expected[] = { 0, 512, 1024, 1536, 2048 + 256 };
    ASSERT_EQ (state().writes.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (state().writes[i].position, expected[i]);
        EXPECT_EQ (state().writes[i].samples.size(), 512u);
    }

    // prepareToPlay resets the stream position, so this write is at 0 although 2816 samples were
    // played before it.
    processor.prepareToPlay (48000.0, 512);
    ProcessorDriver::playSilence (processor, 512);
    EXPECT_EQ (state().writes.back().position, 0) << "a new activation counts from 0 again";
}

TEST (FrameHandling, LongBlocksGoInChunksAndEveryFrameIsRead)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // This 512-sample block makes write 0 at position 0, so the long block that follows starts at
    // 512.
    ProcessorDriver::playSilence (processor, 512);

    // 40 frames of 100 samples within one block of 5000: more than the decoder's queue holds.
    for (int i = 0; i < 40; ++i)
        schedule (frame (2, 0, 0, i % 25, 600 + 100 * i, 699 + 100 * i));

    // The single 5000-sample block is handed over in chunks of at most 1024 samples: 4 × 1024 =
    // 4096, leaving 904 for the last chunk at 512 + 4096 = 4608.
    ProcessorDriver::playSilence (processor, 5000, 5000);

    struct Chunk { int64_t position; size_t length; };
    const Chunk expected[] = { { 512, 1024 }, { 1536, 1024 }, { 2560, 1024 }, { 3584, 1024 }, { 4608, 904 } };
    // The 1 + counts the write made by the opening 512-sample block.
    ASSERT_EQ (state().writes.size(), 1 + std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& write = state().writes[i + 1];
        EXPECT_EQ (write.position, expected[i].position);
        EXPECT_EQ (write.samples.size(), expected[i].length);
        EXPECT_EQ (write.framesLeftUnread, 0u) << "the queue is read out after every chunk";
    }

    // Every scheduled frame was reported, and every reported frame was read out.
    EXPECT_TRUE (state().queue.empty());
    EXPECT_TRUE (state().script.empty());
    const auto snapshot = processor.getSnapshot();
    // The last frame is number 39, whose frames field is 39 % 25 = 14. Frames of 100 samples at 48
    // kHz measure 48000 / 100 = 480 fps. The last frame ends at 600 + 3900 + 99 = 4599, which is
    // 913 samples before the 5512 played and so inside the lock window.
    EXPECT_EQ (timecodeOf (snapshot), (LtcSignal::Timecode { 2, 0, 0, 39 % 25 }));
    EXPECT_DOUBLE_EQ (snapshot.measuredFps, 480.0);
    EXPECT_TRUE (snapshot.locked);
}

TEST (FrameHandling, TheDecoderGetsAClampedCopyAndTheAudioPassesUntouched)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> input { 0.25f, 1.0f, 1.5f, -1.0f, -3.0f, inf, -inf, nan, -0.5f, 0.0f };
    // Values beyond ±1 are limited to ±1, infinities go to the nearest limit and NaN becomes 0.
    const std::vector<float> clamped { 0.25f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 0.0f, -0.5f, 0.0f };

    juce::AudioBuffer<float> buffer (2, static_cast<int> (input.size()));
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, input.data(), buffer.getNumSamples());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Both channels hold the input, yet only one write is made, so the decoder is fed a single
    // channel.
    ASSERT_EQ (state().writes.size(), 1u);
    EXPECT_EQ (state().writes[0].samples, clamped);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.data(), input.size() * sizeof (float)), 0) << "channel " << ch;
}

TEST (FrameHandling, EveryFrameIsPublishedInOrderWithItsFlags)
{
    struct Case { const char* what; std::vector<LTCFrameExt> frames; LtcSignal::Timecode timecode; bool dropFrame; bool reverse; };

    // The snapshot shows only the last frame read. In the two-frame case, the first frame's
    // drop-frame bit and nonzero direction leave no trace. In the reverse case the frame also has
    // its start after its end.
    const Case cases[] = {
        { "plain forward frame", { frame (1, 2, 3, 4, 0, 1919) }, { 1, 2, 3, 4 }, false, false },
        { "drop-frame bit at hour 23", { frame (23, 59, 59, 29, 0, 1601, true) }, { 23, 59, 59, 29 }, true, false },
        { "any nonzero direction is reverse", { frame (0, 0, 10, 0, 1919, 0, false, 2) }, { 0, 0, 10, 0 }, false, true },
        { "two frames in one block: the second wins",
          { frame (5, 0, 0, 0, 0, 1919, true, 1), frame (5, 0, 0, 1, 1920, 3839) }, { 5, 0, 0, 1 }, false, false },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so nothing from the previous case carries over.
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        for (const auto& f : c.frames)
            schedule (f);
        // One 4096-sample block covers every frame end in the table, the largest being 3839.
        ProcessorDriver::playSilence (processor, 4096, 4096);

        const auto snapshot = processor.getSnapshot();
        EXPECT_TRUE (snapshot.hasSignal) << c.what;
        EXPECT_EQ (timecodeOf (snapshot), c.timecode) << c.what;
        EXPECT_EQ (snapshot.dropFrame, c.dropFrame) << c.what;
        EXPECT_EQ (snapshot.reverse, c.reverse) << c.what;
    }
}

TEST (MeasuredRates, WorkedFrameLengths)
{
    // measured is the sample rate divided by the frame length the processor keeps. The other two
    // fields are the nominal rates it should recognise from that, with the drop-frame bit clear
    // and with it set.
    struct Case { double sampleRate; std::vector<double> lengths; double measured; double withoutDropBit; double withDropBit; };

    // The lengths straddle each band edge at 48 kHz. 2087 gives 22.9995 fps, below 23 and so no
    // rate, while 2086 gives 23.0105. 1883 gives 25.491 and 1882 gives 25.505. 1549 gives 30.987
    // and 1548 gives 31.008. With two lengths the second is blended in at a tenth: 0.9 × 1600 +
    // 0.1 × 1605 = 1600.5, or 29.9906 fps, which is 30 without the drop-frame bit and 29.97 with
    // it.
    const Case cases[] = {
        { 48000.0, { 2087 }, 48000.0 / 2087.0, 0.0, 0.0 },
        { 48000.0, { 2086 }, 48000.0 / 2086.0, fps23976, fps23976 },
        { 48000.0, { 2002 }, 23.976023976023978, fps23976, fps23976 },
        { 48000.0, { 2000 }, 24.0, 24.0, 24.0 },
        { 48000.0, { 1959 }, 48000.0 / 1959.0, 25.0, 25.0 },
        { 48000.0, { 1920 }, 25.0, 25.0, 25.0 },
        { 48000.0, { 1883 }, 48000.0 / 1883.0, 25.0, 25.0 },
        { 48000.0, { 1882 }, 48000.0 / 1882.0, fps2997, fps2997 },
        { 48000.0, { 1601 }, 48000.0 / 1601.0, fps2997, fps2997 },
        { 48000.0, { 1600, 1605 }, 48000.0 / 1600.5, 30.0, fps2997 },  // smoothed to 1600.5
        { 48000.0, { 1600 }, 30.0, 30.0, 30.0 },
        { 48000.0, { 1549 }, 48000.0 / 1549.0, 30.0, 30.0 },
        { 48000.0, { 1548 }, 48000.0 / 1548.0, 0.0, 0.0 },
        { 44100.0, { 1800 }, 24.5, fps2997, fps2997 },
        { 48000.0, { 1920, 1930 }, 24.986985944820407, 25.0, 25.0 },  // smoothed to 1921
        { 48000.0, { 1920, 1920 }, 25.0, 25.0, 25.0 },
    };

    for (const auto& c : cases)
        for (const bool dropFrameBit : { false, true })
        {
            QuorelLTCReaderAudioProcessor processor;
            processor.prepareToPlay (c.sampleRate, 512);

            FrameTrain train;
            std::vector<LTCFrameExt> frames;
            for (const auto length : c.lengths)
            {
                frames.push_back (train.next (length));
                // The drop-frame bit is set on every frame of the train, not just the last.
                frames.back().ltc.dfbit = dropFrameBit ? 1u : 0u;
            }
            runFrames (processor, frames);

            const auto snapshot = processor.getSnapshot();
            EXPECT_DOUBLE_EQ (snapshot.measuredFps, c.measured) << c.lengths.back() << " at " << c.sampleRate;
            EXPECT_EQ (snapshot.nominalFps, dropFrameBit ? c.withDropBit : c.withoutDropBit)
                << c.lengths.back() << " at " << c.sampleRate << (dropFrameBit ? " with" : " without") << " the drop-frame bit";
        }
}

TEST (MeasuredRates, HistoryIsKeptAcrossSmallGapsAndEmptyFramesButNotAcrossASecond)
{
    struct Case { const char* what; double measured; };
    // 0.9 × 1920 + 0.1 × 1930 = 1921 samples, and 48000 / 1921 gives this value.
    constexpr double smoothed = 24.986985944820407;       // 1920, then 1930
    constexpr double unsmoothed = 48000.0 / 1930.0;

    // Each case: a 1920-sample frame ending at 100000, something in between, then 1930 samples.
    const auto run = [] (std::vector<LTCFrameExt> middle, int64_t lastStart)
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        // The first frame spans 98081 to 100000, which is 1920 samples.
        std::vector<LTCFrameExt> frames { frame (1, 0, 0, 0, 98081, 100000) };
        frames.insert (frames.end(), middle.begin(), middle.end());
        frames.push_back (frame (1, 0, 0, 1, lastStart, lastStart + 1929));
        runFrames (processor, frames);
        return processor.getSnapshot().measuredFps;
    };

    // The last frame starts 148000 - 100000 = 48000 samples after the first one ended, exactly one
    // second at 48 kHz. At 148001 the gap passes one second, so only the 1930-sample frame is
    // measured.
    EXPECT_DOUBLE_EQ (run ({}, 148000), smoothed) << "a gap of exactly one second keeps the history";
    EXPECT_DOUBLE_EQ (run ({}, 148001), unsmoothed) << "one sample more starts afresh";
    EXPECT_DOUBLE_EQ (run ({}, 100001 + 1929), smoothed) << "a frame read backwards lies before the last end";
    // A frame whose start equals its end leaves the smoothing alone when it lies 1000 samples
    // after the last end. At 150000 it is 50000 samples past 100000, over a second, so the history
    // is dropped even though the final frame follows it only 1000 samples later.
    EXPECT_DOUBLE_EQ (run ({ frame (1, 0, 0, 0, 101000, 101000) }, 102000), smoothed) << "an empty frame changes nothing";
    EXPECT_DOUBLE_EQ (run ({ frame (1, 0, 0, 0, 150000, 150000) }, 151000), unsmoothed) << "but its gap still counts";

    // An empty frame leaves the published rates as they were.
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // The 1920-sample frame sets 25 fps. The empty one at 3000 changes neither rate, but its
    // drop-frame bit still reaches the snapshot.
    runFrames (processor, { frame (1, 0, 0, 0, 0, 1919), frame (1, 0, 0, 1, 3000, 3000, true) });
    EXPECT_EQ (processor.getSnapshot().measuredFps, 25.0);
    EXPECT_EQ (processor.getSnapshot().nominalFps, 25.0);
    EXPECT_TRUE (processor.getSnapshot().dropFrame) << "the frame itself is still published";
}

TEST (MeasuredRates, SampleRatesNoHostSendsPublishNoRate)
{
    // NaN, infinity and a negative rate are each given to prepareToPlay after a normal 48 kHz run.
    for (const auto sampleRate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -48000.0 })
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        runFrames (processor, { frame (1, 0, 0, 0, 0, 1919) });

        processor.prepareToPlay (sampleRate, 512);
        // Both frames are read, as frames == 2 shows, yet the 25 fps left from the 48 kHz run
        // stays published, although 1600-sample frames would have measured 30 fps.
        runFrames (processor, { frame (1, 0, 0, 1, 0, 1599), frame (1, 0, 0, 2, 500000, 501599) });
        ProcessorDriver::playConstant (processor, 0.5f, 512);
        ProcessorDriver::playConstant (processor, 0.25f, 512);

        const auto snapshot = processor.getSnapshot();
        EXPECT_TRUE (snapshot.hasSignal) << sampleRate;
        EXPECT_EQ (snapshot.frames, 2) << sampleRate;
        EXPECT_EQ (snapshot.measuredFps, 25.0) << sampleRate;
        EXPECT_EQ (snapshot.nominalFps, 25.0) << sampleRate;
        // The level is still metered under the bad rate and stays finite. Whether or not the 0.25
        // block releases it, it is at most the -6.02 dB that 0.5 gives.
        EXPECT_TRUE (std::isfinite (snapshot.levelDb)) << sampleRate;
        EXPECT_LE (snapshot.levelDb, -6.0) << sampleRate;
    }
}

TEST (LockWindow, LockedWhileLessThanAFifthOfASecondLiesBehindTheLastFrame)
{
    struct Case { double sampleRate; int64_t distance; bool locked; };

    // The window is the sample rate divided by 5, with the fraction dropped: 9600 at 48 kHz, 8820
    // at 44.1 kHz, 19200 at 96 kHz, and 48048 / 5 = 9609.6 gives 9609. A distance below the window
    // locks. At 0 Hz the window is 0, so only a frame ending past the played position, at distance
    // -1, locks.
    const Case cases[] = {
        { 48000.0, 0, true }, { 48000.0, 9599, true }, { 48000.0, 9600, false },
        { 44100.0, 8819, true }, { 44100.0, 8820, false },
        { 96000.0, 19199, true }, { 96000.0, 19200, false },
        { 48048.0, 9608, true }, { 48048.0, 9609, false },  // 9609.6 truncates
        { 48000.0, -5, true },                            // a frame ending beyond the position
        { 0.0, 0, false }, { 0.0, -1, true },
    };

    constexpr int64_t position = 30000;
    for (const auto& c : cases)
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (c.sampleRate, 512);
        // The distance runs from the 30000 samples played back to the frame's end, so a negative
        // distance puts the end after the last sample played.
        const auto end = position - c.distance;
        schedule (frame (1, 0, 0, 0, end - 1919, end), 0);
        ProcessorDriver::playSilence (processor, position, 4096);

        const auto snapshot = processor.getSnapshot();
        EXPECT_EQ (snapshot.locked, c.locked) << c.distance << " samples behind at " << c.sampleRate;
        // hasSignal holds in every case, locked or not.
        EXPECT_TRUE (snapshot.hasSignal);
    }
}

TEST (OutputClearing, OnlyOutputsWithoutAnInputAreClearedAndOnlyIfNotAlreadyClear)
{
    QuorelLTCReaderAudioProcessor processor;
    juce::AudioProcessor::BusesLayout oneInTwoOut;
    oneInTwoOut.inputBuses.add (juce::AudioChannelSet::mono());
    oneInTwoOut.outputBuses.add (juce::AudioChannelSet::stereo());
    // The processor would refuse one mono input with two outputs, so the layout is forced to get
    // an output channel with no input behind it.
    ASSERT_TRUE (LayoutForcer::force (processor, oneInTwoOut));
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.copyFrom (0, 0, std::vector<float> (64, 0.5f).data(), 64);
    buffer.copyFrom (1, 0, std::vector<float> (64, 0.7f).data(), 64);
    processor.processBlock (buffer, midi);
    // Channel 0 has an input behind it and keeps its 0.5. Channel 1 is output only and comes back
    // zeroed.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.5f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);

    // A buffer the host flagged as cleared is left as it is, and its first channel is still decoded.
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    float* channels[] = { left.data(), right.data() };
    // The buffer refers to left and right rather than copying them, so filling the vectors after
    // clear() changes its contents while it stays flagged as cleared.
    juce::AudioBuffer<float> cleared (channels, 2, 64);
    cleared.clear();
    std::fill (left.begin(), left.end(), 0.25f);
    std::fill (right.begin(), right.end(), 0.75f);
    processor.processBlock (cleared, midi);
    // The decoder is handed the 0.25 samples held in memory, not silence, while right keeps its
    // 0.75 because a flagged buffer is not cleared again.
    EXPECT_EQ (state().writes.back().samples, left);
    EXPECT_EQ (right, std::vector<float> (64, 0.75f));

    // A buffer with fewer channels than the outputs is cleared only as far as it reaches.
    juce::AudioBuffer<float> narrow (1, 64);
    narrow.copyFrom (0, 0, left.data(), 64);
    // This buffer has only channel 0, which is an input channel, so nothing in it is cleared.
    processor.processBlock (narrow, midi);
    EXPECT_EQ (narrow.getMagnitude (0, 0, 64), 0.25f);

    // With as many outputs as inputs nothing is cleared.
    QuorelLTCReaderAudioProcessor stereo;
    stereo.prepareToPlay (48000.0, 512);
    // Channel 1 is set to 0.7 again because the first processor zeroed it.
    buffer.copyFrom (1, 0, std::vector<float> (64, 0.7f).data(), 64);
    stereo.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.7f);
}
