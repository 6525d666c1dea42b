/*
 * Turns a processor snapshot into the three lines and colours the editor shows. fromSnapshot picks
 * one of three states (locked, signal lost, no signal) and builds the lines with the formatting
 * helpers. formatDetectionLine uses formatNominalRate to name the rate.
 */
#include "DisplayText.h"

#include "../processor/FrameRates.h"

#include <cmath>

DisplayText DisplayText::fromSnapshot (const TimecodeSnapshot& snapshot)
{
    // A locked snapshot always has a signal, so the hasSignal branch below only sees a lost lock.
    if (snapshot.locked)
        return { formatTimecode (snapshot), juce::Colours::white,
                 snapshot.reverse ? "Locked (reverse)" : "Locked", juce::Colours::limegreen,
                 formatDetectionLine (snapshot) };

    // Signal lost: the last timecode stays, greyed out, and the status line goes blank.
    if (snapshot.hasSignal)
        return { formatTimecode (snapshot), juce::Colours::grey, {}, std::nullopt, formatDetectionLine (snapshot) };

    return { "--:--:--:--", juce::Colours::grey, "No signal", juce::Colours::grey, "Detected: --" };
}

juce::String DisplayText::formatTimecode (const TimecodeSnapshot& snapshot)
{
    // Drop-frame code uses ';' before the frames, so 1:02:03 frame 4 in drop frame reads
    // 01:02:03;04.
    return juce::String::formatted ("%02d:%02d:%02d%c%02d",
                                    snapshot.hours, snapshot.minutes, snapshot.seconds,
                                    snapshot.dropFrame ? ';' : ':', snapshot.frames);
}

juce::String DisplayText::formatNominalRate (double nominalFps)
{
    // Written as a negated comparison so that NaN, zero and negative rates all give "--".
    if (! (nominalFps > 0.0))
        return "--";
    if (std::abs (nominalFps - FrameRates::fps23976) < 0.005)
        return "23.976";
    if (std::abs (nominalFps - FrameRates::fps2997) < 0.005)
        return "29.97";
    // Other rates print with no decimals, so 25.0 reads "25".
    return juce::String (nominalFps, 0);
}

juce::String DisplayText::formatDetectionLine (const TimecodeSnapshot& snapshot)
{
    juce::String dropFrameMark;

    // Only rates near 30 come in drop-frame and non-drop-frame flavours.
    if (snapshot.nominalFps > 29.0 && snapshot.nominalFps < 30.5)
        dropFrameMark = snapshot.dropFrame ? " DF" : " NDF";

    return "Detected: " + formatNominalRate (snapshot.nominalFps) + " fps" + dropFrameMark
         + "   (" + juce::String (snapshot.measuredFps, 3) + ")"
         + "     " + juce::String (snapshot.levelDb, 1) + " dBFS";
}
