// The audio thread may do nothing but work: no heap allocation or free and no lock, in any block
// the host can send. Counted with AudioThreadProbe around each call only, so the set-up may
// allocate freely.

#include "AudioThreadProbe.h"
#include "LtcSignal.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

namespace
{
    enum class Signal { ltc, silence, noise };

    const char* name (Signal signal)
    {
        switch (signal)
        {
            case Signal::ltc:     return "ltc";
            case Signal::silence: return "silence";
            case Signal::noise:   return "noise";
        }
        return "?";
    }

    constexpr double sampleRate = 48000.0;

    std::vector<float> makeSignal (Signal signal)
    {
        LtcSignal::Options options;
        options.sampleRate = sampleRate;
        options.numFrames = 75;  // three seconds

        const auto ltc = LtcSignal::encodeWithLibltc (options);

        switch (signal)
        {
            case Signal::ltc:     return ltc;
            case Signal::silence: return std::vector<float> (ltc.size(), 0.0f);
            case Signal::noise:
            {
                std::mt19937 random (7);
                std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
                std::vector<float> noise (ltc.size());
                for (auto& sample : noise)
                    sample = uniform (random);
                return noise;
            }
        }
        return {};
    }

    /** Two seconds of LTC on the first of two channels, for the processor to lock to in one block. */
    juce::AudioBuffer<float> ltcOnFirstChannel()
    {
        LtcSignal::Options options;
        options.sampleRate = sampleRate;
        const auto audio = LtcSignal::encodeWithLibltc (options);
        juce::AudioBuffer<float> buffer (2, static_cast<int> (audio.size()));
        buffer.clear();
        buffer.copyFrom (0, 0, audio.data(), buffer.getNumSamples());
        return buffer;
    }

    void useLayout (QuorelLTCReaderAudioProcessor& processor, int numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    struct Case
    {
        int blockSize;
        int numChannels;
        bool withDecoder;
        Signal signal;
    };

    std::string caseName (const ::testing::TestParamInfo<Case>& info)
    {
        const auto& c = info.param;
        return "block" + std::to_string (c.blockSize) + (c.numChannels == 1 ? "_mono_" : "_stereo_")
             + (c.withDecoder ? "decoder_" : "noDecoder_") + name (c.signal);
    }

    std::vector<Case> allCases()
    {
        std::vector<Case> cases;
        for (auto blockSize : { 1, 7, 64, 512, 4096, 65536 })
            for (auto numChannels : { 1, 2 })
                for (auto withDecoder : { true, false })
                    for (auto signal : { Signal::ltc, Signal::silence, Signal::noise })
                        cases.push_back ({ blockSize, numChannels, withDecoder, signal });
        return cases;
    }

    class ProcessBlock : public ::testing::TestWithParam<Case> {};
}

TEST (AudioThreadProbe, CountsWhatItShould)
{
    std::mutex mutex;
    juce::CriticalSection criticalSection;

    // Each pointer escapes through a volatile, so the compiler may not elide the allocation.
    void* volatile escaped = nullptr;

    AudioThreadProbe::Scope probe;
    escaped = std::malloc (16);
    std::free (escaped);
    escaped = new int (1);
    delete static_cast<int*> (escaped);
    {
        std::vector<float> vector (64);
        escaped = vector.data();
    }
    mutex.lock();
    mutex.unlock();
    {
        const juce::ScopedLock lock (criticalSection);
    }
    {
        std::unique_lock<std::mutex> lock (mutex);
        std::condition_variable condition;
        condition.wait_for (lock, std::chrono::microseconds (1));
    }
    const auto counts = probe.stop();

    EXPECT_EQ (counts.allocations, 3);
    EXPECT_EQ (counts.frees, 3);
    EXPECT_GE (counts.locks, 4);  // a timed wait may re-take its mutex inside the wait, too
    EXPECT_TRUE (probe.tookLock (&mutex));

    AudioThreadProbe::Scope idle;
    EXPECT_TRUE (idle.stop().isClean());
}

TEST_P (ProcessBlock, NeitherAllocatesNorLocks)
{
    const auto c = GetParam();
    const auto audio = makeSignal (c.signal);

    QuorelLTCReaderAudioProcessor processor;
    useLayout (processor, c.numChannels);
    if (c.withDecoder)
        processor.prepareToPlay (sampleRate, c.blockSize);

    juce::AudioBuffer<float> buffer (c.numChannels, c.blockSize);
    juce::MidiBuffer midi;
    AudioThreadProbe::Counts total;
    int64_t blocksWithSignal = 0;

    for (size_t offset = 0; offset < audio.size(); offset += static_cast<size_t> (c.blockSize))
    {
        const auto n = static_cast<int> (std::min (audio.size() - offset, static_cast<size_t> (c.blockSize)));
        buffer.setSize (c.numChannels, n, false, false, true);
        for (int ch = 0; ch < c.numChannels; ++ch)
            buffer.copyFrom (ch, 0, audio.data() + offset, n);

        AudioThreadProbe::Scope probe;
        processor.processBlock (buffer, midi);
        const auto snapshot = processor.getSnapshot();
        const auto counts = probe.stop();

        total.allocations += counts.allocations;
        total.frees += counts.frees;
        total.locks += counts.locks;
        blocksWithSignal += snapshot.hasSignal ? 1 : 0;
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.frees, 0);
    EXPECT_EQ (total.locks, 0);

    // The frame path must really have run for the LTC cases to mean anything.
    if (c.signal == Signal::ltc && c.withDecoder)
    {
        EXPECT_GT (blocksWithSignal, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (AllHostBlocks, ProcessBlock, ::testing::ValuesIn (allCases()), caseName);

// The editor's tick may build strings, but nothing it does may wait on the audio side: the one
// lock the audio thread runs under is the processor's callback lock, which the host holds around
// every block.
TEST (EditorTick, TakesNoLockThatTheAudioThreadHolds)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    auto buffer = ltcOnFirstChannel();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    // The probe sees the callback lock at the address of its pthread mutex.
    const void* callbackLock = &processor.getCallbackLock();
    {
        AudioThreadProbe::Scope probe;
        const juce::ScopedLock hostHoldsIt (processor.getCallbackLock());
        probe.stop();
        ASSERT_TRUE (probe.tookLock (callbackLock));
    }

    // The tick, called as JUCE's timer thread would call it; the C-style cast reaches the private
    // juce::Timer base that the editor keeps to itself.
    auto& timer = (juce::Timer&) *editor;
    AudioThreadProbe::Scope probe;
    timer.timerCallback();
    timer.timerCallback();
    const auto counts = probe.stop();

    EXPECT_LT (counts.locks, static_cast<int64_t> (AudioThreadProbe::lockRecordLength)) << "some locks went unrecorded";
    EXPECT_FALSE (probe.tookLock (callbackLock));
}

TEST (Snapshot, NeitherAllocatesNorLocks)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    auto buffer = ltcOnFirstChannel();
    juce::MidiBuffer midi;

    AudioThreadProbe::Scope beforeSignal;
    auto snapshot = processor.getSnapshot();
    EXPECT_TRUE (beforeSignal.stop().isClean());
    EXPECT_FALSE (snapshot.hasSignal);

    processor.processBlock (buffer, midi);

    AudioThreadProbe::Scope locked;
    for (int i = 0; i < 1000; ++i)
        snapshot = processor.getSnapshot();
    EXPECT_TRUE (locked.stop().isClean());
    EXPECT_TRUE (snapshot.locked);
}

// Activation may allocate (the decoder), but each deactivation must give back all of it.
TEST (ActivationCycles, GiveBackEveryAllocation)
{
    QuorelLTCReaderAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;

    AudioThreadProbe::Scope probe;
    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        processor.prepareToPlay (cycle % 2 == 0 ? 48000.0 : 44100.0, 512);
        processor.processBlock (buffer, midi);
        processor.releaseResources();
    }
    const auto counts = probe.stop();

    EXPECT_GT (counts.allocations, 0);
    EXPECT_EQ (counts.allocations, counts.frees);
}

// A host may destroy an instance it never deactivated; the decoder must go with it.
TEST (ActivationCycles, DestroyingAnActiveInstanceGivesBackEverything)
{
    {
        QuorelLTCReaderAudioProcessor warmUp;  // first-use allocations of JUCE's own statics
    }

    AudioThreadProbe::Scope probe;
    {
        QuorelLTCReaderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
    }
    const auto counts = probe.stop();

    EXPECT_GT (counts.allocations, 0);
    EXPECT_EQ (counts.allocations, counts.frees);
}
