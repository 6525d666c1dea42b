/*
 * Drives the player's own thread. The constructor starts it at once, and run() feeds the recording
 * to the plug-in in blocks of at most blockSize samples, never past holdAt, which playUntil sets
 * from the caller's thread. position, holdAt and changedSamples are atomics shared by the two
 * threads. The destructor stops the thread before any member is destroyed.
 */
#include "AudioPlayer.h"

AudioPlayer::AudioPlayer (juce::AudioProcessor& p, std::vector<float> samples, double rate, int block)
    : juce::Thread ("Audio"), plugin (p), recording (std::move (samples)), sampleRate (rate), blockSize (block)
{
    startThread (juce::Thread::Priority::high);
}

AudioPlayer::~AudioPlayer()
{
    stopThread (2000);
}

void AudioPlayer::playUntil (int64_t sample)
{
    holdAt.store (sample);
}

void AudioPlayer::run()
{
    const auto numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    std::vector<float> input (static_cast<size_t> (blockSize));
    juce::MidiBuffer midi;

    auto due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        const auto start = position.load();
        // The block is clamped to what is left before holdAt: with position 1000, holdAt 1200 and
        // blockSize 512 it is 200 samples, and once position reaches holdAt it is zero or less.
        const auto length = static_cast<int> (juce::jmin<int64_t> (blockSize, holdAt.load() - start));

        if (length <= 0)
        {
            wait (2);
            // Resets the pace clock, so playing on after a hold does not rush to make up the time
            // spent waiting.
            due = juce::Time::getMillisecondCounterHiRes();
            continue;
        }

        for (int i = 0; i < length; ++i)
        {
            const auto at = static_cast<size_t> (start + i);
            // Past the end of the recording the input is silence.
            input[static_cast<size_t> (i)] = at < recording.size() ? recording[at] : 0.0f;
        }

        // Resizes to the block's length without reallocating, so the plug-in gets a buffer of
        // exactly length samples.
        buffer.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input.data(), length);

        plugin.processBlock (buffer, midi);
        midi.clear();

        int64_t changed = 0;
        for (int i = 0; i < length; ++i)
            if (buffer.getSample (0, i) != input[static_cast<size_t> (i)])
                ++changed;
        changedSamples += changed;

        // The position moves only once the block is through, so a held player is never mid-block.
        position.store (start + length);

        // Each block moves the due time on by its duration: 512 samples at 48000 Hz add about
        // 10.67 ms. Waiting only when more than a millisecond ahead keeps the pace without
        // needless sleeps.
        due += 1000.0 * length / sampleRate;
        const auto ahead = due - juce::Time::getMillisecondCounterHiRes();
        if (ahead > 1.0)
            wait (static_cast<int> (ahead));
    }
}
