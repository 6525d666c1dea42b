#include "PluginEditor.h"

#include "DisplayText.h"

QuorelLTCReaderAudioProcessorEditor::QuorelLTCReaderAudioProcessorEditor (QuorelLTCReaderAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    // The host sizes its window from the editor as soon as it exists, so the size comes first.
    setSize (460, 180);

    timecodeLabel.setJustificationType (juce::Justification::centred);
    timecodeLabel.setFont (juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), 48.0f, juce::Font::bold)
                                           .withMetricsKind (juce::TypefaceMetricsKind::legacy)));
    timecodeLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    timecodeLabel.setText ("--:--:--:--", juce::dontSendNotification);
    addAndMakeVisible (timecodeLabel);

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setText ("No signal", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    infoLabel.setJustificationType (juce::Justification::centred);
    infoLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    addAndMakeVisible (infoLabel);

    // Last, so that the first tick finds every label ready.
    startTimerHz (30);
}

QuorelLTCReaderAudioProcessorEditor::~QuorelLTCReaderAudioProcessorEditor()
{
    stopTimer();
}

void QuorelLTCReaderAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (DisplayText::background);
}

void QuorelLTCReaderAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (16);
    area.removeFromTop (12);
    timecodeLabel.setBounds (area.removeFromTop (72));
    statusLabel.setBounds (area.removeFromTop (24));
    infoLabel.setBounds (area.removeFromTop (24));
}

void QuorelLTCReaderAudioProcessorEditor::timerCallback()
{
    // Labels repaint only when a text or colour really changes, so a steady display costs nothing.
    const auto text = DisplayText::fromSnapshot (processorRef.getSnapshot());

    timecodeLabel.setText (text.timecode, juce::dontSendNotification);
    timecodeLabel.setColour (juce::Label::textColourId, text.timecodeColour);

    statusLabel.setText (text.status, juce::dontSendNotification);
    if (text.statusColour.has_value())
        statusLabel.setColour (juce::Label::textColourId, *text.statusColour);

    infoLabel.setText (text.info, juce::dontSendNotification);
}
