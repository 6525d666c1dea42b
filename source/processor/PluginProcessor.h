#pragma once

#include "TimecodeSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

struct LTCDecoder;
struct LTCFrameExt;

/** Decodes the LTC on the first input channel and passes the audio through untouched.

    The audio thread publishes its results in atomics, one value each; getSnapshot() reads them
    on the message thread without any lock, so neither thread ever waits for the other.
*/
class QuorelLTCReaderAudioProcessor final : public juce::AudioProcessor
{
public:
    QuorelLTCReaderAudioProcessor();
    ~QuorelLTCReaderAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Safe to call on any thread at any time; allocates nothing and takes no lock. */
    TimecodeSnapshot getSnapshot() const;

    /** Frames completed by one decoder write wait in a queue of this length. */
    static constexpr int frameQueueLength = 32;

    /** The decoder is fed at most this many samples between two reads of its queue, so that even
        the shortest decodable frames cannot overflow the queue within one write. */
    static constexpr int decoderChunkLength = 1024;

private:
    void decode (const float* samples, int numSamples, double sampleRate);
    void handleFrame (const LTCFrameExt& frame, double sampleRate);
    void updateFrameRate (const LTCFrameExt& frame, double sampleRate);
    void updateLevel (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate);

    // Working state: written only by prepareToPlay() and processBlock(), never at the same time.
    LTCDecoder* decoder = nullptr;
    std::atomic<double> currentSampleRate { 48000.0 };  // also read by getSnapshot()
    int64_t samplePosition = 0;
    double smoothedFrameLength = 0.0;
    int64_t lastFrameEnd = -1;
    double levelEnvelope = 0.0;

    // Published for the message thread.
    std::atomic<int> hours { 0 };
    std::atomic<int> minutes { 0 };
    std::atomic<int> seconds { 0 };
    std::atomic<int> frames { 0 };
    std::atomic<bool> dropFrame { false };
    std::atomic<bool> reverse { false };
    std::atomic<double> nominalFps { 0.0 };
    std::atomic<double> measuredFps { 0.0 };
    std::atomic<double> levelDb { -144.0 };
    std::atomic<int64_t> publishedFrameEnd { -1 };
    std::atomic<int64_t> publishedPosition { 0 };

    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
                   "the audio thread must never wait on the message thread");

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorelLTCReaderAudioProcessor)
};
