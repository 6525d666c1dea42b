// The audio thread's cost: the reader's processBlock beside libltc's decoder alone and a plain read,
// all three on the same looped LTC, at three sample rates and three block sizes.

#include "BenchmarkSummary.h"
#include "LtcSignal.h"
#include "processor/FrameRates.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <ltc.h>

#include <cstdio>
#include <map>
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

    void processBlock (benchmark::State& state)
    {
        const auto setting = settingOf (state);
        BlockCursor cursor (loopedLtc (setting.sampleRate), setting.blockSize);

        QuorelLTCReaderAudioProcessor processor;
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (mono);
        processor.prepareToPlay (setting.sampleRate, setting.blockSize);

        // The host's buffer: the block is processed where it lies, as a host hands it over.
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        auto processNextBlock = [&]
        {
            float* channel = cursor.next();
            buffer.setDataToReferTo (&channel, 1, setting.blockSize);
            processor.processBlock (buffer, midi);
        };

        for (int i = 0; i < warmUpBlocks (setting); ++i)
            processNextBlock();

        for (auto _ : state)
            processNextBlock();

        if (! processor.getSnapshot().locked)
            state.SkipWithError ("the reader did not lock, so its cost says nothing");

        countSamples (state, setting);
    }

    void libltcAlone (benchmark::State& state)
    {
        const auto setting = settingOf (state);
        BlockCursor cursor (loopedLtc (setting.sampleRate), setting.blockSize);

        auto* decoder = ltc_decoder_create (FrameRates::decoderSamplesPerFrame (setting.sampleRate),
                                            QuorelLTCReaderAudioProcessor::frameQueueLength);
        LTCFrameExt frame {};
        ltc_off_t position = 0;
        int64_t framesRead = 0;

        auto decodeNextBlock = [&]
        {
            ltc_decoder_write_float (decoder, cursor.next(), static_cast<size_t> (setting.blockSize), position);
            position += setting.blockSize;

            while (ltc_decoder_read (decoder, &frame) != 0)
            {
                benchmark::DoNotOptimize (frame);
                ++framesRead;
            }
        };

        for (int i = 0; i < warmUpBlocks (setting); ++i)
            decodeNextBlock();

        for (auto _ : state)
            decodeNextBlock();

        ltc_decoder_free (decoder);

        if (framesRead == 0)
            state.SkipWithError ("libltc decoded nothing, so its cost says nothing");

        countSamples (state, setting);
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

    void printSummary (const BenchmarkResults& results)
    {
        std::printf ("\nns per sample (CPU time); realtime factor = audio seconds per CPU second of one instance\n");
        std::printf ("%7s %6s | %12s %11s %10s | %18s | %10s\n",
                     "rate", "block", "processBlock", "libltc", "plain read", "processBlock x rt", "ratio");

        for (auto rate : { 44100, 48000, 96000 })
        {
            for (auto block : { 64, 512, largestBlock })
            {
                const auto suffix = "/rate:" + std::to_string (rate) + "/block:" + std::to_string (block);
                const auto reader = results.find ("processBlock" + suffix);
                const auto libltc = results.find ("libltcAlone" + suffix);
                const auto floor = results.find ("plainRead" + suffix);

                if (reader == results.end() || libltc == results.end())
                    continue;

                const auto readerNs = reader->second.counters.at ("per_sample") * 1.0e9;
                const auto libltcNs = libltc->second.counters.at ("per_sample") * 1.0e9;
                const auto floorNs = floor == results.end() ? 0.0 : floor->second.counters.at ("per_sample") * 1.0e9;

                std::printf ("%7d %6d | %12.3f %11.3f %10.3f | %18.0f | %10.3f\n",
                             rate, block, readerNs, libltcNs, floorNs,
                             reader->second.counters.at ("audio_seconds"), readerNs / libltcNs);
            }
        }

        std::printf ("ratio = processBlock / libltc alone; the aim is at most 1.15 at 512 samples\n");
    }
}

int main (int argc, char** argv)
{
    return runBenchmarksWithSummary (argc, argv, printSummary);
}
