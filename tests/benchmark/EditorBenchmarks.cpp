// One tick of the reader's display, beside what a bare JUCE label costs for the same change.
//
// The tick timed is the editor's own timerCallback. juce::Timer::callPendingTimersSynchronously()
// fires only timers whose 33 ms have run out on JUCE's timer thread, so it cannot drive one tick per
// iteration; the callback is reached instead through the editor's juce::Timer base, where it is
// public. No window is open, so a changed label asks for a repaint that no peer carries out: the
// figures are the tick's own work, not the painting that follows it in a host.

#include "BenchmarkSummary.h"
#include "LtcSignal.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int samplesPerFrame = 1920;  // one 25 fps frame at 48 kHz

    /** The one cast that may name a private base class: the editor keeps its Timer base private. */
    juce::Timer& timerOf (QuorelLTCReaderAudioProcessorEditor& editor)
    {
        return (juce::Timer&) editor;
    }

    // Times one call by hand, so that what runs between the calls stays out of the figure.
    template <typename Work>
    void timeOnce (benchmark::State& state, Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }

    /** The reader, locked to running LTC, with its editor; each advance() moves the timecode on one frame. */
    class RunningReader
    {
    public:
        RunningReader()
        {
            LtcSignal::Options options;
            options.sampleRate = sampleRate;
            options.rate = LtcSignal::Rate::fps25;
            options.numFrames = 250;
            audio = LtcSignal::encodeWithLibltc (options);
            audio.resize (audio.size() / samplesPerFrame * samplesPerFrame);

            processor.prepareToPlay (sampleRate, samplesPerFrame);
            for (int i = 0; i < 50; ++i)
                advance();
        }

        void advance()
        {
            float* channel = audio.data() + offset;
            buffer.setDataToReferTo (&channel, 1, samplesPerFrame);
            processor.processBlock (buffer, midi);

            offset += samplesPerFrame;
            if (offset >= audio.size())
                offset = 0;
        }

        int frameCount() const
        {
            const auto s = processor.getSnapshot();
            return ((s.hours * 60 + s.minutes) * 60 + s.seconds) * 25 + s.frames;
        }

        QuorelLTCReaderAudioProcessor processor;
        QuorelLTCReaderAudioProcessorEditor editor { processor };

    private:
        std::vector<float> audio;
        size_t offset = 0;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    // Argument 1: a frame of LTC is processed before each tick (outside the timing), so every tick
    // shows a new timecode. Argument 0: nothing moves, and the tick finds every text as it was.
    void readerTick (benchmark::State& state)
    {
        const auto changeText = state.range (0) != 0;
        RunningReader reader;
        auto& timer = timerOf (reader.editor);
        timer.timerCallback();

        int64_t changedTicks = 0;
        auto lastFrame = reader.frameCount();

        for (auto _ : state)
        {
            if (changeText)
                reader.advance();

            timeOnce (state, [&] { timer.timerCallback(); });

            const auto frame = reader.frameCount();
            changedTicks += frame != lastFrame ? 1 : 0;
            lastFrame = frame;
        }

        if (! reader.processor.getSnapshot().locked)
            state.SkipWithError ("the reader did not lock, so the tick showed nothing real");

        state.counters["changed"] = static_cast<double> (changedTicks) / static_cast<double> (state.iterations());
    }

    // The bare plug-in's editor: one label in a window of the reader's size; its tick is one setText.
    void bareLabelTick (benchmark::State& state)
    {
        const auto changeText = state.range (0) != 0;
        juce::Component window;
        juce::Label label;
        window.setSize (460, 180);
        window.addAndMakeVisible (label);
        label.setBounds (window.getLocalBounds());

        const juce::String texts[] { "01:00:00:00", "01:00:00:01" };
        int64_t tick = 0;

        for (auto _ : state)
        {
            const auto& text = texts[changeText ? (tick++ & 1) : 0];
            timeOnce (state, [&] { label.setText (text, juce::dontSendNotification); });
        }
    }

    BENCHMARK (readerTick)->ArgName ("change")->Arg (0)->Arg (1)->UseManualTime();
    BENCHMARK (bareLabelTick)->ArgName ("change")->Arg (0)->Arg (1)->UseManualTime();

    void printSummary (const BenchmarkResults& results)
    {
        std::printf ("\n%-34s %10s %10s\n", "us per editor tick", "reader", "bare label");

        for (const auto* change : { "0", "1" })
        {
            const auto reader = results.find (std::string ("readerTick/change:") + change + "/manual_time");
            const auto bare = results.find (std::string ("bareLabelTick/change:") + change + "/manual_time");

            if (reader != results.end() && bare != results.end())
                std::printf ("%-34s %10.3f %10.3f\n", *change == '1' ? "text changed" : "text unchanged",
                             reader->second.realNs * 1.0e-3, bare->second.realNs * 1.0e-3);
        }
    }
}

int main (int argc, char** argv)
{
    // The editor's labels and timer need JUCE's message manager; no window is opened.
    juce::ScopedJuceInitialiser_GUI juce;
    return runBenchmarksWithSummary (argc, argv, printSummary);
}
