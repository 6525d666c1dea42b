#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** Plays a mono recording through a plug-in on a thread of its own, block by block at the pace of
    the audio, as a DAW's audio thread does. The recording goes to every input channel.

    The player stops where it is told to and holds there, calling the plug-in no more, like a host
    that stops processing: the plug-in's display then stays as it was, to be looked at at leisure. */
class AudioPlayer final : private juce::Thread
{
public:
    AudioPlayer (juce::AudioProcessor& plugin, std::vector<float> recording, double sampleRate, int blockSize);
    ~AudioPlayer() override;

    /** Plays on from where it stands until `sample` (beyond the recording: silence), then holds. */
    void playUntil (int64_t sample);

    int64_t getPosition() const noexcept { return position.load(); }
    bool isHolding() const noexcept { return position.load() >= holdAt.load(); }

    /** Samples of the first channel that did not come out of the plug-in as they went in. */
    int64_t getChangedSamples() const noexcept { return changedSamples.load(); }

private:
    void run() override;

    juce::AudioProcessor& plugin;
    const std::vector<float> recording;
    const double sampleRate;
    const int blockSize;

    std::atomic<int64_t> position { 0 };
    std::atomic<int64_t> holdAt { 0 };
    std::atomic<int64_t> changedSamples { 0 };
};
