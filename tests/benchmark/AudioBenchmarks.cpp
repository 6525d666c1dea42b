// The audio thread's cost: the reader's processBlock beside libltc's decoder alone and a plain read,
// all three on the same looped LTC, at three sample rates and three block sizes.

#include "BenchmarkSummary.h"
#include "LtcSignal.h"
#include "processor/FrameRates.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <ltc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr int largestBlock = 4096;

    // Ten seconds of 25 fps LTC from libltc's encoder, cut to whole largest blocks so that every block
    // size walks over exactly the same samples and no block straddles the loop's seam.
    std::vector<float>& loopedLtc (double sampleRate)
    {
        static std::map<double, std::vector<float>> loops;
        auto& audio = loops[sampleRate];

        if (audio.empty())
        {
            LtcSignal::Options options;
            options.sampleRate = sampleRate;
            options.rate = LtcSignal::Rate::fps25;
            options.numFrames = 250;
            audio = LtcSignal::encodeWithLibltc (options);
            audio.resize (audio.size() / largestBlock * largestBlock);
        }

        return audio;
    }

    /** Hands out the loop's blocks one after another, starting again at the end. */
    class BlockCursor
    {
    public:
        BlockCursor (std::vector<float>& loop, int blockSizeToUse)
            : audio (loop), blockSize (static_cast<size_t> (blockSizeToUse)) {}

        float* next() noexcept
        {
            auto* block = audio.data() + offset;
            offset += blockSize;
            if (offset >= audio.size())
                offset = 0;
            return block;
        }

    private:
        std::vector<float>& audio;
        size_t blockSize;
        size_t offset = 0;
    };

    struct Setting
    {
        double sampleRate;
        int blockSize;
    };

    Setting settingOf (const benchmark::State& state)
    {
        return { static_cast<double> (state.range (0)), static_cast<int> (state.range (1)) };
    }

    // Google Benchmark runs each function more than once, first with a handful of iterations to
    // size the real run; warming up on a second of audio puts every run in the decoder's steady state.
    int warmUpBlocks (Setting setting)
    {
        return static_cast<int> (setting.sampleRate) / setting.blockSize;
    }

    // Rates over CPU time: time per sample, and seconds of audio per CPU second (realtime factor).
    void countSamples (benchmark::State& state, Setting setting)
    {
        const auto samplesPerBlock = static_cast<double> (setting.blockSize);
        state.counters["per_sample"] = benchmark::Counter (samplesPerBlock,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
        state.counters["audio_seconds"] = benchmark::Counter (samplesPerBlock / setting.sampleRate,
                                                              benchmark::Counter::kIsIterationInvariantRate);
    }

    /** The reader as a host runs it, mono, fed one block of the loop at a time. */
    class ReaderRun
    {
    public:
        explicit ReaderRun (Setting settingToUse)
            : setting (settingToUse), cursor (loopedLtc (setting.sampleRate), setting.blockSize)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
            processor.prepareToPlay (setting.sampleRate, setting.blockSize);

            for (int i = 0; i < warmUpBlocks (setting); ++i)
                processNextBlock();
        }

        // The block is processed where it lies, as a host hands over its own buffer.
        void processNextBlock()
        {
            float* channel = cursor.next();
            buffer.setDataToReferTo (&channel, 1, setting.blockSize);
            processor.processBlock (buffer, midi);
        }

        bool isLocked() const { return processor.getSnapshot().locked; }

    private:
        Setting setting;
        BlockCursor cursor;
        QuorelLTCReaderAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** libltc's decoder alone on the same blocks: one write of each block, then its queue drained. */
    class LibltcRun
    {
    public:
        explicit LibltcRun (Setting settingToUse)
            : setting (settingToUse), cursor (loopedLtc (setting.sampleRate), setting.blockSize),
              decoder (ltc_decoder_create (FrameRates::decoderSamplesPerFrame (setting.sampleRate),
                                           QuorelLTCReaderAudioProcessor::frameQueueLength))
        {
            for (int i = 0; i < warmUpBlocks (setting); ++i)
                decodeNextBlock();
        }

        ~LibltcRun() { ltc_decoder_free (decoder); }

        LibltcRun (const LibltcRun&) = delete;
        LibltcRun& operator= (const LibltcRun&) = delete;

        void decodeNextBlock()
        {
            ltc_decoder_write_float (decoder, cursor.next(), static_cast<size_t> (setting.blockSize), position);
            position += setting.blockSize;

            while (ltc_decoder_read (decoder, &frame) != 0)
            {
                benchmark::DoNotOptimize (frame);
                ++framesRead;
            }
        }

        bool hasDecoded() const { return framesRead > 0; }

    private:
        Setting setting;
        BlockCursor cursor;
        LTCDecoder* decoder;
        LTCFrameExt frame {};
        ltc_off_t position = 0;
        int64_t framesRead = 0;
    };

    void processBlock (benchmark::State& state)
    {
        const auto setting = settingOf (state);
        ReaderRun reader (setting);

        for (auto _ : state)
            reader.processNextBlock();

        if (! reader.isLocked())
            state.SkipWithError ("the reader did not lock, so its cost says nothing");

        countSamples (state, setting);
    }

    void libltcAlone (benchmark::State& state)
    {
        const auto setting = settingOf (state);
        LibltcRun libltc (setting);

        for (auto _ : state)
            libltc.decodeNextBlock();

        if (! libltc.hasDecoded())
            state.SkipWithError ("libltc decoded nothing, so its cost says nothing");

        countSamples (state, setting);
    }

    // The two side by side in one loop, each timed over a stretch of some 16 000 samples in turn, so
    // that whatever else the machine does falls on both alike: their ratio holds steady where two
    // separate benchmarks, run seconds apart, can drift by a tenth on a busy machine.
    void processBlockOverLibltc (benchmark::State& state)
    {
        using Clock = std::chrono::steady_clock;
        const auto setting = settingOf (state);
        const auto blocksPerStretch = std::max (1, 16384 / setting.blockSize);
        ReaderRun reader (setting);
        LibltcRun libltc (setting);
        Clock::duration readerTime {}, libltcTime {};

        for (auto _ : state)
        {
            const auto start = Clock::now();
            for (int i = 0; i < blocksPerStretch; ++i)
                reader.processNextBlock();

            const auto middle = Clock::now();
            for (int i = 0; i < blocksPerStretch; ++i)
                libltc.decodeNextBlock();

            const auto end = Clock::now();
            readerTime += middle - start;
            libltcTime += end - middle;
        }

        if (! reader.isLocked() || ! libltc.hasDecoded())
            state.SkipWithError ("nothing was decoded, so the ratio says nothing");

        state.counters["ratio"] = libltcTime.count() > 0 ? static_cast<double> (readerTime.count())
                                                               / static_cast<double> (libltcTime.count())
                                                         : 0.0;
    }

    // The floor: every sample read once. Eight running sums let the compiler keep several in flight,
    // as any decoder's own loop could.
    void plainRead (benchmark::State& state)
    {
        const auto setting = settingOf (state);
        BlockCursor cursor (loopedLtc (setting.sampleRate), setting.blockSize);

        for (auto _ : state)
        {
            const float* block = cursor.next();
            float sums[8] {};

            for (int i = 0; i < setting.blockSize; ++i)
                sums[i % 8] += block[i];

            benchmark::DoNotOptimize (sums);
        }

        countSamples (state, setting);
    }

    void everySetting (benchmark::internal::Benchmark* benchmark)
    {
        benchmark->ArgNames ({ "rate", "block" })
            ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, largestBlock } });
    }

    BENCHMARK (processBlock)->Apply (everySetting);
    BENCHMARK (libltcAlone)->Apply (everySetting);
    BENCHMARK (plainRead)->Apply (everySetting);
    BENCHMARK (processBlockOverLibltc)->Apply (everySetting)->Unit (benchmark::kMicrosecond);

    // A counter of one benchmark, or nothing when that benchmark did not run (filtered out, or failed).
    std::optional<double> counterOf (const BenchmarkResults& results, const std::string& name, const char* counter)
    {
        const auto found = results.find (name);
        if (found == results.end() || found->second.counters.count (counter) == 0)
            return std::nullopt;
        return found->second.counters.at (counter);
    }

    std::string shown (std::optional<double> value, const char* format)
    {
        char text[32] = "-";
        if (value.has_value())
            std::snprintf (text, sizeof (text), format, *value);
        return text;
    }

    void printSummary (const BenchmarkResults& results)
    {
        std::printf ("\nns per sample (CPU time); x realtime = seconds of audio one instance processes per CPU second\n");
        std::printf ("%6s %6s | %12s %8s %10s | %10s | %13s %14s\n",
                     "rate", "block", "processBlock", "libltc", "plain read", "x realtime", "ratio (apart)", "ratio (paired)");

        for (auto rate : { 44100, 48000, 96000 })
        {
            for (auto block : { 64, 512, largestBlock })
            {
                const auto suffix = "/rate:" + std::to_string (rate) + "/block:" + std::to_string (block);
                const auto nanoseconds = [] (std::optional<double> seconds) -> std::optional<double>
                {
                    return seconds.has_value() ? std::optional<double> (*seconds * 1.0e9) : std::nullopt;
                };

                const auto reader = nanoseconds (counterOf (results, "processBlock" + suffix, "per_sample"));
                const auto libltc = nanoseconds (counterOf (results, "libltcAlone" + suffix, "per_sample"));
                const auto floor = nanoseconds (counterOf (results, "plainRead" + suffix, "per_sample"));
                const auto realtime = counterOf (results, "processBlock" + suffix, "audio_seconds");
                const auto paired = counterOf (results, "processBlockOverLibltc" + suffix, "ratio");
                const auto apart = reader.has_value() && libltc.has_value() ? std::optional<double> (*reader / *libltc)
                                                                            : std::nullopt;

                if (! (reader || libltc || floor || paired))
                    continue;

                std::printf ("%6d %6d | %12s %8s %10s | %10s | %13s %14s\n", rate, block,
                             shown (reader, "%.3f").c_str(), shown (libltc, "%.3f").c_str(), shown (floor, "%.3f").c_str(),
                             shown (realtime, "%.0f").c_str(), shown (apart, "%.3f").c_str(), shown (paired, "%.3f").c_str());
            }
        }

        std::printf ("ratio = processBlock / libltc alone: apart, from the two benchmarks; paired, from both run\n"
                     "in turn in one loop, which a busy machine disturbs far less. The aim is at most 1.15 at 512.\n");
    }
}

int main (int argc, char** argv)
{
    return runBenchmarksWithSummary (argc, argv, printSummary);
}
