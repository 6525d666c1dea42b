// Real LTC audio, from libltc's encoder and from the independent one, through the processor as a
// host would play it.

#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <ltc.h>

#include <cmath>
#include <optional>
#include <string>

using LtcSignal::Rate;
using ProcessorDriver::timecodeOf;

namespace
{
    enum class Encoder { libltc, independent };
    enum class Direction { forward, backward };

    std::vector<float> encode (Encoder encoder, const LtcSignal::Options& options)
    {
        return encoder == Encoder::libltc ? LtcSignal::encodeWithLibltc (options)
                                          : LtcSignal::encodeIndependently (options);
    }

    struct DecodingCase
    {
        double sampleRate;
        Rate rate;
        Encoder encoder;
        Direction direction;
    };

    std::string caseName (const ::testing::TestParamInfo<DecodingCase>& info)
    {
        const auto& c = info.param;
        auto rate = std::string (LtcSignal::name (c.rate));
        for (auto& ch : rate)
            if (ch == '.')
                ch = '_';

        return std::to_string (static_cast<int> (c.sampleRate)) + "Hz_" + rate
             + (c.encoder == Encoder::libltc ? "_libltc" : "_independent")
             + (c.direction == Direction::forward ? "_forward" : "_backward");
    }

    void PrintTo (const DecodingCase& c, std::ostream* out)
    {
        *out << caseName ({ c, 0 });
    }

    std::vector<DecodingCase> everyCombination()
    {
        std::vector<DecodingCase> cases;
        for (auto sampleRate : { 44100.0, 48000.0, 96000.0 })
            for (auto rate : { Rate::fps23976, Rate::fps24, Rate::fps25, Rate::fps2997df, Rate::fps30 })
                for (auto encoder : { Encoder::libltc, Encoder::independent })
                    for (auto direction : { Direction::forward, Direction::backward })
                        cases.push_back ({ sampleRate, rate, encoder, direction });
        return cases;
    }

    class Decoding : public ::testing::TestWithParam<DecodingCase> {};
}

// Three seconds of code that crosses a minute, where drop-frame code skips two frame numbers.
TEST_P (Decoding, ReadsTimecodeDirectionAndRate)
{
    const auto c = GetParam();
    LtcSignal::Options options;
    options.sampleRate = c.sampleRate;
    options.rate = c.rate;
    options.start = { 10, 0, 59, 0 };
    options.numFrames = 90;

    auto audio = encode (c.encoder, options);
    const bool backwards = c.direction == Direction::backward;
    if (backwards)
        audio = LtcSignal::reversed (std::move (audio));

    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (c.sampleRate, 512);

    // Follow the display as it would see the code go by: every block's timecode must move the
    // way the tape runs, never the other way.
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    std::optional<LtcSignal::Timecode> previous;

    for (size_t offset = 0; offset + 512 <= audio.size(); offset += 512)
    {
        buffer.copyFrom (0, 0, audio.data() + offset, 512);
        processor.processBlock (buffer, midi);

        const auto snapshot = processor.getSnapshot();
        if (! snapshot.hasSignal)
            continue;

        const auto now = timecodeOf (snapshot);
        if (previous.has_value())
        {
            EXPECT_FALSE (backwards ? (*previous < now) : (now < *previous)) << *previous << " then " << now;
        }
        previous = now;
    }

    ProcessorDriver::play (processor, { audio.end() - static_cast<std::ptrdiff_t> (audio.size() % 512), audio.end() });

    // A frame completes only with the first edge after it: forwards the last frame read is the
    // last but one encoded, backwards the second one.
    const auto expected = LtcSignal::advance (options.start, backwards ? 1 : options.numFrames - 2, c.rate);
    const auto snapshot = processor.getSnapshot();

    EXPECT_TRUE (snapshot.locked);
    EXPECT_EQ (timecodeOf (snapshot), expected);
    EXPECT_EQ (snapshot.dropFrame, LtcSignal::isDropFrame (c.rate));
    EXPECT_EQ (snapshot.reverse, backwards);
    EXPECT_EQ (snapshot.nominalFps, LtcSignal::framesPerSecond (c.rate));
    EXPECT_NEAR (snapshot.measuredFps, LtcSignal::framesPerSecond (c.rate), 0.005);
}

INSTANTIATE_TEST_SUITE_P (Rates, Decoding, ::testing::ValuesIn (everyCombination()), caseName);

// An ordinary low-pass rings past the square wave's level: at -3 dBFS the peaks pass full scale.
TEST (DecodingHotSignals, OvershootBeyondFullScaleStillDecodesAndPassesThroughUntouched)
{
    LtcSignal::Options options;
    options.peak = 0.708;  // -3 dBFS
    options.numFrames = 50;

    for (auto encoder : { Encoder::libltc, Encoder::independent })
    {
        const auto audio = LtcSignal::bandLimited (encode (encoder, options), 48000.0, 10000.0);
        ASSERT_GT (LtcSignal::largestMagnitude (audio), 1.05f);

        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, static_cast<int> (audio.size()));

        juce::AudioBuffer<float> buffer (1, static_cast<int> (audio.size()));
        buffer.copyFrom (0, 0, audio.data(), buffer.getNumSamples());
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const auto snapshot = processor.getSnapshot();
        EXPECT_TRUE (snapshot.locked);
        EXPECT_EQ (timecodeOf (snapshot), LtcSignal::advance (options.start, options.numFrames - 2, options.rate));
        EXPECT_GT (snapshot.levelDb, 0.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), audio[static_cast<size_t> (i)]) << "sample " << i;
    }
}

// An offline render may hand over a second or more at once, and winding packs many frames into a
// block; libltc's queue holds only 32 frames per write.
TEST (DecodingHotSignals, LongBlocksAndFastWindLoseNoFrame)
{
    struct Case { const char* what; Rate rate; int numFrames; double speed; int blockSize; };

    // Once the queue has been read from, a write that completes exactly 32 frames reads as empty.
    for (const auto& c : { Case { "one block of 32 frames", Rate::fps25, 33, 1.0, 0 },
                           Case { "one block of 58 frames", Rate::fps30, 60, 1.0, 0 },
                           Case { "rendered in blocks of 32 frames", Rate::fps25, 6 * 32, 1.0, 32 * 1920 },
                           Case { "winding at 4x, 32 frames a block", Rate::fps25, 12 * 32, 4.0, 32 * 1920 / 4 },
                           Case { "winding at 4x, some 60 frames a block", Rate::fps25, 400, 4.0, 32768 } })
    {
        SCOPED_TRACE (c.what);
        LtcSignal::Options options;
        options.rate = c.rate;
        options.numFrames = c.numFrames;
        options.speed = c.speed;
        const auto audio = LtcSignal::encodeWithLibltc (options);

        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        ProcessorDriver::play (processor, audio, c.blockSize > 0 ? c.blockSize : static_cast<int> (audio.size()));

        const auto snapshot = processor.getSnapshot();
        EXPECT_TRUE (snapshot.locked);
        EXPECT_EQ (timecodeOf (snapshot), LtcSignal::advance (options.start, options.numFrames - 2, c.rate));
        EXPECT_NEAR (snapshot.measuredFps, LtcSignal::framesPerSecond (c.rate) * c.speed, 0.01);
    }
}

namespace
{
    // Where libltc says the last frame of this audio ends, decoding it on its own.
    int64_t lastFrameEndByLibltc (const std::vector<float>& audio, double sampleRate)
    {
        auto* decoder = ltc_decoder_create (static_cast<int> (sampleRate / 25.0), 32);
        std::vector<float> chunk;
        LTCFrameExt frame {};
        int64_t end = -1;

        for (size_t offset = 0; offset < audio.size(); offset += 1024)
        {
            chunk.assign (audio.begin() + static_cast<std::ptrdiff_t> (offset),
                          audio.begin() + static_cast<std::ptrdiff_t> (std::min (offset + 1024, audio.size())));
            ltc_decoder_write_float (decoder, chunk.data(), chunk.size(), static_cast<ltc_off_t> (offset));
            while (ltc_decoder_read (decoder, &frame) != 0)
                end = frame.off_end;
        }

        ltc_decoder_free (decoder);
        return end;
    }
}

TEST (DecodingStates, NoSignalThenLockedThenLostAfterTheLockWindowThenLockedAgain)
{
    constexpr double sampleRate = 48000.0;
    constexpr int64_t lockWindow = 9600;  // 0.2 s

    LtcSignal::Options first;
    first.rate = Rate::fps25;
    first.start = { 2, 30, 0, 0 };
    first.numFrames = 25;
    const auto audio = LtcSignal::encodeWithLibltc (first);

    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    auto snapshot = processor.getSnapshot();
    EXPECT_FALSE (snapshot.hasSignal);
    EXPECT_FALSE (snapshot.locked);

    ProcessorDriver::play (processor, audio);
    const auto lastTimecode = LtcSignal::advance (first.start, first.numFrames - 2, first.rate);
    snapshot = processor.getSnapshot();
    EXPECT_TRUE (snapshot.locked);
    EXPECT_EQ (timecodeOf (snapshot), lastTimecode);

    // The lock holds while less than the window of samples lies behind the last frame's end.
    const auto samplesBehind = static_cast<int64_t> (audio.size()) - lastFrameEndByLibltc (audio, sampleRate);
    ASSERT_GT (samplesBehind, 0);
    ASSERT_LT (samplesBehind, lockWindow);

    ProcessorDriver::playSilence (processor, lockWindow - samplesBehind - 1);
    EXPECT_TRUE (processor.getSnapshot().locked);

    ProcessorDriver::playSilence (processor, 1);
    snapshot = processor.getSnapshot();
    EXPECT_FALSE (snapshot.locked);
    EXPECT_TRUE (snapshot.hasSignal);
    EXPECT_EQ (timecodeOf (snapshot), lastTimecode);
    EXPECT_EQ (snapshot.nominalFps, 25.0);

    // The code comes back where it would have been, and so does the lock.
    LtcSignal::Options second = first;
    second.start = LtcSignal::advance (first.start, first.numFrames + 10, first.rate);
    ProcessorDriver::play (processor, LtcSignal::encodeWithLibltc (second));
    snapshot = processor.getSnapshot();
    EXPECT_TRUE (snapshot.locked);
    EXPECT_EQ (timecodeOf (snapshot), LtcSignal::advance (second.start, second.numFrames - 2, second.rate));
}

TEST (DecodingStates, PrepareToPlayShowsNoSignalButKeepsTheLastValues)
{
    LtcSignal::Options options;
    options.rate = Rate::fps2997df;
    options.start = { 5, 9, 59, 20 };
    options.numFrames = 40;
    options.peak = 0.25;

    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ProcessorDriver::play (processor, LtcSignal::encodeWithLibltc (options));
    const auto before = processor.getSnapshot();
    ASSERT_TRUE (before.locked);

    processor.releaseResources();
    EXPECT_TRUE (processor.getSnapshot().locked) << "no block, no time passes";

    processor.prepareToPlay (96000.0, 1024);
    const auto after = processor.getSnapshot();

    EXPECT_FALSE (after.hasSignal);
    EXPECT_FALSE (after.locked);
    EXPECT_EQ (timecodeOf (after), timecodeOf (before));
    EXPECT_TRUE (after.dropFrame);
    EXPECT_EQ (after.reverse, before.reverse);
    EXPECT_EQ (after.nominalFps, before.nominalFps);
    EXPECT_EQ (after.measuredFps, before.measuredFps);
    EXPECT_EQ (after.levelDb, before.levelDb);
    EXPECT_NEAR (after.levelDb, 20.0 * std::log10 (0.25), 1e-6);

    // The new run measures at its own rate from its first frame, with no history from the old one.
    options.sampleRate = 96000.0;
    options.rate = Rate::fps24;
    ProcessorDriver::play (processor, LtcSignal::encodeWithLibltc (options));
    const auto again = processor.getSnapshot();
    EXPECT_TRUE (again.locked);
    EXPECT_FALSE (again.dropFrame);
    EXPECT_EQ (again.nominalFps, 24.0);
    EXPECT_NEAR (again.measuredFps, 24.0, 0.005);
}
