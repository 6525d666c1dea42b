// The audio thread processes LTC at full speed and is re-activated at other sample rates between
// runs, while another thread takes snapshots as fast as it can. Under ThreadSanitizer any data
// race between them is a report, and a report fails the test; in every build each snapshot must
// still be a sane one.

#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    bool isSane (const TimecodeSnapshot& s)
    {
        const auto inByteRange = [] (int value) { return value >= 0 && value <= 255; };
        return inByteRange (s.hours) && inByteRange (s.minutes) && inByteRange (s.seconds) && inByteRange (s.frames)
            && (s.hasSignal || ! s.locked)
            && std::isfinite (s.measuredFps) && s.measuredFps >= 0.0
            && std::isfinite (s.nominalFps) && s.nominalFps >= 0.0
            && std::isfinite (s.levelDb);
    }
}

TEST (ConcurrentSnapshots, StayRaceFreeWhileTheReaderRunsAndRestarts)
{
    constexpr std::array<double, 4> sampleRates { 48000.0, 44100.0, 96000.0, 32000.0 };
    constexpr int blockSize = 512;
    constexpr int maxCycles = 5000;
    // Bounds the run for slow (instrumented) builds; how far it got does not decide the result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (4);

    std::array<std::vector<float>, sampleRates.size()> audio;
    for (size_t i = 0; i < sampleRates.size(); ++i)
    {
        LtcSignal::Options options;
        options.sampleRate = sampleRates[i];
        options.numFrames = 12;
        options.rate = i % 2 == 0 ? LtcSignal::Rate::fps25 : LtcSignal::Rate::fps2997df;
        audio[i] = LtcSignal::encodeWithLibltc (options);
    }

    QuorelLTCReaderAudioProcessor processor;
    std::atomic<bool> audioDone { false };
    std::atomic<int64_t> snapshots { 0 };
    std::atomic<int64_t> insaneSnapshots { 0 };
    std::atomic<int64_t> lockedSnapshots { 0 };

    std::thread messageThread ([&]
    {
        while (! audioDone.load())
        {
            const auto snapshot = processor.getSnapshot();
            snapshots.fetch_add (1);
            insaneSnapshots.fetch_add (isSane (snapshot) ? 0 : 1);
            lockedSnapshots.fetch_add (snapshot.locked ? 1 : 0);
        }
    });

    int cycles = 0;
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (; cycles < maxCycles && std::chrono::steady_clock::now() < deadline; ++cycles)
        {
            const auto which = static_cast<size_t> (cycles) % sampleRates.size();
            processor.prepareToPlay (sampleRates[which], blockSize);

            const auto& signal = audio[which];
            for (size_t offset = 0; offset + blockSize <= signal.size(); offset += blockSize)
            {
                buffer.copyFrom (0, 0, signal.data() + offset, blockSize);
                buffer.copyFrom (1, 0, signal.data() + offset, blockSize);
                processor.processBlock (buffer, midi);
            }

            processor.releaseResources();
        }

        audioDone.store (true);
    });

    audioThread.join();
    messageThread.join();

    EXPECT_GT (cycles, 0);
    EXPECT_GT (snapshots.load(), 0);
    EXPECT_EQ (insaneSnapshots.load(), 0);
    std::printf ("%d activation cycles, %lld snapshots, %lld of them locked\n", cycles,
                 static_cast<long long> (snapshots.load()), static_cast<long long> (lockedSnapshots.load()));
}
