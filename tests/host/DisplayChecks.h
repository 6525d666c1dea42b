#pragma once

#include "LtcSignal.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** What the reader's window must show, checked on a screenshot of it: the colours by pixels, the
    texts by OCR. The pixels decide what OCR cannot see for sure (colours, an empty line); OCR checks
    the digits of the timecode and the words and numbers of the other two lines. */
namespace DisplayChecks
{
    enum class State { noSignal, locked, signalLost };

    struct Expected
    {
        State state = State::noSignal;
        bool reverse = false;
        juce::String rate;           // the detection line's rate: "25", "29.97", ...
        juce::String dropFrameMark;  // "DF", "NDF" or empty
        bool dropFrame = false;      // ";" before the frames
        double measuredFps = 0.0;
        double levelDb = 0.0;
        std::vector<LtcSignal::Timecode> timecodes;  // any of these may show: the last second played
    };

    /** The three lines as OCR read them, for the log. */
    struct Reading
    {
        juce::String timecode, status, info;
    };

    /** Every way in which the screenshot differs from what is expected, one line each; empty when it matches. */
    juce::StringArray check (const juce::Image& screenshot, const Expected& expected, Reading& reading,
                             const juce::File& scratchFolder);

    juce::String toString (const LtcSignal::Timecode&);
}
