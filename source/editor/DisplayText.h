#pragma once

#include "../processor/TimecodeSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What the window shows for one snapshot: three lines and the colours that go with them. */
struct DisplayText
{
    juce::String timecode;
    juce::Colour timecodeColour;
    juce::String status;
    std::optional<juce::Colour> statusColour;  // empty: the status line keeps its colour
    juce::String info;

    static DisplayText fromSnapshot (const TimecodeSnapshot& snapshot);

    static juce::String formatTimecode (const TimecodeSnapshot& snapshot);
    static juce::String formatDetectionLine (const TimecodeSnapshot& snapshot);
    static juce::String formatNominalRate (double nominalFps);

    static inline const juce::Colour background { 0xff1a1a1a };
};
