/*
 * Declares the editor window, whose private timer polls the processor's snapshot and refreshes the
 * three labels.
 */
#pragma once

#include "../processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The reader's window: timecode, lock state and detection line, refreshed 30 times a second. */
class QuorelLTCReaderAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                                  private juce::Timer
{
public:
    explicit QuorelLTCReaderAudioProcessorEditor (QuorelLTCReaderAudioProcessor&);
    ~QuorelLTCReaderAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    /* Held by reference, so the processor must outlive this editor. */
    QuorelLTCReaderAudioProcessor& processorRef;

    juce::Label timecodeLabel;
    juce::Label statusLabel;
    juce::Label infoLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorelLTCReaderAudioProcessorEditor)
};
