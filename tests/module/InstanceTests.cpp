// One plug-in instance driven through the VST3 interfaces of the loaded module: buses and the
// arrangements it accepts, audio passing through untouched, and the state a host saves.

#include "LoadedModule.h"
#include "LtcSignal.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cstring>
#include <random>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
    // Copies UTF-16 units up to the first zero, or all 128 when the buffer holds none, so an
    // unterminated name stops at the end of the array.
    std::u16string fromFixed (const String128 text)
    {
        std::u16string wide;

        for (size_t i = 0; i < 128 && text[i] != 0; ++i)
            wide += static_cast<char16_t> (text[i]);

        return wide;
    }

    // Only the two layouts the tests expect get words; any other shows as its number, so failure
    // messages still tell layouts apart.
    std::string arrangementName (SpeakerArrangement arrangement)
    {
        if (arrangement == SpeakerArr::kMono)
            return "mono";
        if (arrangement == SpeakerArr::kStereo)
            return "stereo";
        return "arrangement " + std::to_string (arrangement);
    }

    struct Arrangements
    {
        SpeakerArrangement input = 0, output = 0;
    };

    // Reads bus 0 in each direction. The EXPECTs inside report a failed query in the calling test,
    // and the fields then stay 0.
    Arrangements currentArrangements (IAudioProcessor& processor)
    {
        Arrangements current;
        EXPECT_EQ (processor.getBusArrangement (kInput, 0, current.input), kResultTrue);
        EXPECT_EQ (processor.getBusArrangement (kOutput, 0, current.output), kResultTrue);
        return current;
    }

    tresult propose (IAudioProcessor& processor, SpeakerArrangement input, SpeakerArrangement output)
    {
        // Exactly one arrangement each way, matching the single main bus per direction.
        return processor.setBusArrangements (&input, 1, &output, 1);
    }

    struct Proposal
    {
        SpeakerArrangement input, output;
        tresult answer;  // while inactive
    };

    // Equal mono or stereo pairs are to be accepted, while mixed pairs and 5.1 are to be refused.
    // RefusesEveryArrangementWhileActive runs the same list and expects every entry refused.
    const Proposal proposals[] {
        { SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue },
        { SpeakerArr::kMono, SpeakerArr::kStereo, kResultFalse },
        { SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue },
        { SpeakerArr::kStereo, SpeakerArr::kMono, kResultFalse },
        { SpeakerArr::k51, SpeakerArr::k51, kResultFalse },
    };

    std::string describe (const Proposal& proposal)
    {
        return arrangementName (proposal.input) + " in, " + arrangementName (proposal.output) + " out";
    }

    // What JUCE's VST3 client writes after the processor's own bytes, which are none here: eight
    // zero bytes, JUCE's private data as a serialised tree holding only the bypass flag, that tree's
    // length as a 64-bit little-endian number, and the marker text that ends every JUCE state.
    std::vector<uint8_t> juceStateBlock (bool bypassed)
    {
        // Worked size: the tree is 16 bytes for the terminated name, then 2, then 7 for the
        // terminated property name, then 2, 1 and 1, which makes 29. The whole block is 8 + 29 + 8
        // + 15 = 60 bytes, the final marker written without a terminator.
        std::vector<uint8_t> state (8, 0);

        const auto appendText = [] (std::vector<uint8_t>& bytes, const char* text, bool terminated)
        {
            bytes.insert (bytes.end(), text, text + std::strlen (text) + (terminated ? 1 : 0));
        };

        std::vector<uint8_t> tree;
        appendText (tree, "JUCEPrivateData", true);
        tree.insert (tree.end(), { 1, 1 });        // one property
        appendText (tree, "Bypass", true);
        tree.insert (tree.end(), { 1, 1 });        // a value one byte long:
        tree.push_back (bypassed ? 2 : 3);         // true or false
        tree.push_back (0);                        // no child trees

        state.insert (state.end(), tree.begin(), tree.end());

        // Byte i holds bits 8i to 8i+7 of the tree's length, least significant byte first; for 29
        // that is 29 followed by seven zeros.
        for (int i = 0; i < 8; ++i)
            state.push_back (static_cast<uint8_t> (tree.size() >> (8 * i)));

        appendText (state, "JUCEPrivateData", false);
        return state;
    }

    std::vector<uint8_t> savedState (IComponent& component)
    {
        // A fresh memory stream for each call, so the bytes returned are only what this getState
        // wrote.
        Vst3::MemoryStream stream;
        EXPECT_EQ (component.getState (&stream), kResultOk);
        return stream.data();
    }

    std::vector<uint8_t> randomBytes (size_t count, uint32_t seed)
    {
        // A fixed seed gives the same bytes on every run, so a failing case repeats; each byte is
        // the low eight bits of one mt19937 output.
        std::mt19937 random (seed);
        std::vector<uint8_t> bytes (count);

        for (auto& byte : bytes)
            byte = static_cast<uint8_t> (random());

        return bytes;
    }

    //==============================================================================
    /** Values that a careless copy or a gain stage would change: the smallest denormal, negative
        zero, infinities, a NaN with a payload, and levels beyond full scale. */
    void plantAwkwardSamples (std::vector<float>& samples)
    {
        // Requires at least 60001 samples. The six values land at 100, 8019, 15938, 23857, 31776
        // and 39695, spaced 7919 apart.
        const float awkward[] { 1.0e-45f, -0.0f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.5f, -3.0f };
        uint32_t nanBits = 0x7fc12345;
        float nan = 0.0f;
        // memcpy places the exact bit pattern into the float, payload included.
        std::memcpy (&nan, &nanBits, sizeof (nan));

        for (size_t i = 0; i < std::size (awkward); ++i)
            samples[100 + i * 7919] = awkward[i];

        samples[60000] = nan;
    }

    // Compares bit patterns rather than values, so +0 against -0 and a changed NaN payload both
    // count as differences, while a NaN matches itself. b must be at least as long as a. Returns
    // a.size() when every sample agrees.
    size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return i;

        return a.size();
    }
}

class PluginInstance : public LoadedModule {};

TEST_F (PluginInstance, IsAnEffectWithoutEventsTailOrLatencyThatWantsTheWholeProcessContext)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->component->getBusCount (kEvent, kInput), 0);
    EXPECT_EQ (instance->component->getBusCount (kEvent, kOutput), 0);
    // kNoTail is expected rather than a count of zero.
    EXPECT_EQ (instance->processor->getTailSamples(), kNoTail);
    EXPECT_EQ (instance->processor->getLatencySamples(), 0u);

    auto requirements = Vst3::queryInterface<IProcessContextRequirements> (instance->component);
    ASSERT_NE (requirements, nullptr);
    // The whole mask is compared at once, so any flag added or dropped fails.
    EXPECT_EQ (requirements->getProcessContextRequirements(), 0x7FFu);
}

TEST_F (PluginInstance, OffersOneStereoMainBusEachWay)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const struct
    {
        BusDirection direction;
        std::u16string name;
    } buses[] { { kInput, u"Input" }, { kOutput, u"Output" } };

    for (const auto& bus : buses)
    {
        SCOPED_TRACE (bus.direction == kInput ? "input" : "output");
        ASSERT_EQ (instance->component->getBusCount (kAudio, bus.direction), 1);

        BusInfo info {};
        ASSERT_EQ (instance->component->getBusInfo (kAudio, bus.direction, 0, info), kResultTrue);
        EXPECT_EQ (fromFixed (info.name), bus.name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, kMain);
        // Compared with the default-active flag alone, so any other bit set fails.
        EXPECT_EQ (info.flags, static_cast<uint32> (BusInfo::kDefaultActive));
    }

    const auto current = currentArrangements (*instance->processor);
    EXPECT_EQ (current.input, SpeakerArr::kStereo);
    EXPECT_EQ (current.output, SpeakerArr::kStereo);
}

TEST_F (PluginInstance, AcceptsOnlyMatchingMonoOrStereoAndKeepsAMatchingLayout)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    for (const auto& proposal : proposals)
    {
        SCOPED_TRACE (describe (proposal));
        EXPECT_EQ (propose (*instance->processor, proposal.input, proposal.output), proposal.answer);

        // Refused or not, the buses never end up in a layout that the plug-in cannot run.
        const auto current = currentArrangements (*instance->processor);
        // Whatever was proposed, input and output must name the same layout, and it must be mono
        // or stereo.
        EXPECT_EQ (arrangementName (current.input), arrangementName (current.output));
        EXPECT_TRUE (current.output == SpeakerArr::kMono || current.output == SpeakerArr::kStereo)
            << arrangementName (current.output);

        // A refused proposal may leave any matching layout in place, but an accepted one must be
        // adopted exactly.
        if (proposal.answer == kResultTrue)
        {
            EXPECT_EQ (current.output, proposal.output);
        }
    }
}

TEST_F (PluginInstance, RefusesEveryArrangementWhileActive)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // From here the instance is active, so no proposal may change the buses.
    ASSERT_TRUE (Vst3::startProcessing (*instance, 48000.0, 512));

    for (const auto& proposal : proposals)
    {
        SCOPED_TRACE (describe (proposal));
        EXPECT_EQ (propose (*instance->processor, proposal.input, proposal.output), kResultFalse);

        const auto current = currentArrangements (*instance->processor);
        // The default stereo layout survives every refused proposal.
        EXPECT_EQ (current.input, SpeakerArr::kStereo);
        EXPECT_EQ (current.output, SpeakerArr::kStereo);
    }

    Vst3::stopProcessing (*instance);
}

TEST_F (PluginInstance, ProcessesOnly32BitSamples)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->processor->canProcessSampleSize (kSample32), kResultTrue);
    EXPECT_EQ (instance->processor->canProcessSampleSize (kSample64), kResultFalse);

    // Fields in order: process mode, sample size, largest block, sample rate. This is a realtime
    // setup that asks for 64-bit samples, which must be refused.
    ProcessSetup setup { kRealtime, kSample64, 512, 48000.0 };
    EXPECT_EQ (instance->processor->setupProcessing (setup), kResultFalse);
}

TEST_F (PluginInstance, PassesAudioThroughBitForBit)
{
    struct Case
    {
        int channels;
        bool inPlace;
    };

    const Case cases[] { { 1, false }, { 1, true }, { 2, false }, { 2, true } };

    constexpr double sampleRate = 48000.0;
    // Equal to the longest entry in blockLengths, so no block exceeds what startProcessing
    // announced.
    constexpr int maxBlock = 4096;
    // Uneven block lengths, a single sample among them, so that no chunk boundary lines up.
    constexpr int blockLengths[] { 512, 1, 1024, 333, 4096, 47 };

    LtcSignal::Options options;
    options.sampleRate = sampleRate;
    options.numFrames = 75;

    std::vector<std::vector<float>> source;
    // Channel 0 comes from one encoder at the default rate. Channel 1 comes from the other at
    // Rate::fps2997df with noise added, so the two channels differ.
    source.push_back (LtcSignal::encodeWithLibltc (options));
    options.rate = LtcSignal::Rate::fps2997df;
    source.push_back (LtcSignal::withNoise (LtcSignal::encodeIndependently (options), 20.0));
    // Channel 1 is cut or zero-padded to channel 0's length, because that one length drives every
    // block loop below.
    source[1].resize (source[0].size());

    for (auto& channel : source)
        plantAwkwardSamples (channel);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channel(s)" + (c.inPlace ? ", in place" : ", separate buffers"));
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        const auto arrangement = c.channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        ASSERT_EQ (propose (*instance->processor, arrangement, arrangement), kResultTrue);
        ASSERT_TRUE (Vst3::startProcessing (*instance, sampleRate, maxBlock));

        const auto length = source[0].size();
        std::vector<std::vector<float>> inputs (source.begin(), source.begin() + c.channels);
        // Filled with 0.5, so a separate output buffer that the plug-in never writes shows up as a
        // difference.
        std::vector<std::vector<float>> separateOutputs (static_cast<size_t> (c.channels), std::vector<float> (length, 0.5f));
        // In place, the output pointers are the input pointers, so the plug-in reads and writes
        // the same memory.
        auto& outputs = c.inPlace ? inputs : separateOutputs;

        size_t position = 0;

        for (size_t block = 0; position < length; ++block)
        {
            // The lengths repeat in a cycle of 6013 samples, and the last block is cut to what
            // remains; a block is never longer than maxBlock.
            const auto blockLength = std::min (length - position, static_cast<size_t> (blockLengths[block % std::size (blockLengths)]));
            std::vector<float*> in, out;

            for (int ch = 0; ch < c.channels; ++ch)
            {
                in.push_back (inputs[static_cast<size_t> (ch)].data() + position);
                out.push_back (outputs[static_cast<size_t> (ch)].data() + position);
            }

            ASSERT_EQ (Vst3::processBlock (*instance->processor, in.data(), out.data(), c.channels, static_cast<int> (blockLength)), kResultOk);
            position += blockLength;
        }

        for (size_t ch = 0; ch < static_cast<size_t> (c.channels); ++ch)
        {
            // Checked against source, which nothing wrote to. In place, the inputs were
            // overwritten, so this still tests what the plug-in produced.
            const auto at = firstDifference (outputs[ch], source[ch]);
            EXPECT_EQ (at, length) << "channel " << ch << " differs first at sample " << at;
        }

        Vst3::stopProcessing (*instance);
    }
}

TEST_F (PluginInstance, SavesOnlyJucesPrivateBlockWithTheBypassFlag)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // A fresh instance saves the block with bypass off.
    EXPECT_EQ (savedState (*instance->component), juceStateBlock (false));

    // The same block with the flag set restores a bypassed plug-in, and is all that it saves then.
    Vst3::MemoryStream bypassed (juceStateBlock (true));
    ASSERT_EQ (instance->component->setState (&bypassed), kResultTrue);
    EXPECT_EQ (savedState (*instance->component), juceStateBlock (true));

    Vst3::MemoryStream active (juceStateBlock (false));
    ASSERT_EQ (instance->component->setState (&active), kResultTrue);
    EXPECT_EQ (savedState (*instance->component), juceStateBlock (false));
}

TEST_F (PluginInstance, IgnoresWhateverStateItIsGiven)
{
    // 300 random bytes followed by a bypassed JUCE block; the case below expects the block at the
    // end to be found and its flag restored.
    auto withJuceBlock = randomBytes (300, 7);
    const auto bypassed = juceStateBlock (true);
    withJuceBlock.insert (withJuceBlock.end(), bypassed.begin(), bypassed.end());

    const struct
    {
        std::string what;
        std::vector<uint8_t> bytes;
        tresult answer;
        bool restoresBypass;
    } cases[] {
        // JUCE answers an empty stream with kResultFalse before the processor sees anything.
        { "nothing", {}, kResultFalse, false },
        { "one byte", randomBytes (1, 1), kResultTrue, false },
        { "23 random bytes", randomBytes (23, 2), kResultTrue, false },
        { "4 KiB of random bytes", randomBytes (4096, 3), kResultTrue, false },
        { "a text", { 'h', 'e', 'l', 'l', 'o', '\0' }, kResultTrue, false },
        { "foreign bytes before JUCE's own block", withJuceBlock, kResultTrue, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        Vst3::MemoryStream stream (c.bytes);
        // Only the empty stream is refused. Every other input is accepted, even when none of it is
        // understood.
        EXPECT_EQ (instance->component->setState (&stream), c.answer);
        // Whatever the input, the saved state is JUCE's block alone, with bypass set only where
        // the input ended in a bypassed block.
        EXPECT_EQ (savedState (*instance->component), juceStateBlock (c.restoresBypass));

        // And the instance still works.
        ASSERT_TRUE (Vst3::startProcessing (*instance, 44100.0, 64));
        std::vector<float> left (64, 0.125f), right (64, -0.5f);
        float* channels[] { left.data(), right.data() };
        // Processed in place with a different constant per channel; the left channel must come
        // back unchanged.
        EXPECT_EQ (Vst3::processBlock (*instance->processor, channels, channels, 2, 64), kResultOk);
        EXPECT_EQ (left, std::vector<float> (64, 0.125f));
        Vst3::stopProcessing (*instance);
    }
}
