#pragma once

// Drives a processor the way a host does: mono or multi-channel audio in blocks of a chosen size.

#include "LtcSignal.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <vector>

namespace ProcessorDriver
{
    /** Plays mono audio through the processor in blocks of `blockSize` (the last one may be shorter). */
    inline void play (QuorelLTCReaderAudioProcessor& processor, const std::vector<float>& audio, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;

        for (size_t offset = 0; offset < audio.size(); offset += static_cast<size_t> (blockSize))
        {
            const auto n = static_cast<int> (std::min (static_cast<size_t> (blockSize), audio.size() - offset));
            buffer.setSize (1, n, false, false, true);
            buffer.copyFrom (0, 0, audio.data() + offset, n);
            processor.processBlock (buffer, midi);
        }
    }

    /** Processes `numSamples` of silence in blocks of `blockSize`. */
    inline void playSilence (QuorelLTCReaderAudioProcessor& processor, int64_t numSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;

        for (int64_t done = 0; done < numSamples; done += blockSize)
        {
            const auto n = static_cast<int> (std::min<int64_t> (blockSize, numSamples - done));
            buffer.setSize (1, n, false, false, true);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    /** Processes one block of `numSamples` samples, every channel holding `value`. */
    inline void playConstant (QuorelLTCReaderAudioProcessor& processor, float value, int numSamples, int numChannels = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

        processor.processBlock (buffer, midi);
    }

    inline LtcSignal::Timecode timecodeOf (const TimecodeSnapshot& snapshot)
    {
        return { snapshot.hours, snapshot.minutes, snapshot.seconds, snapshot.frames };
    }
}
