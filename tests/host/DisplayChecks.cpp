/*
 * Checks a screenshot of the reader's 460 by 180 window row by row. check() first rejects any
 * other size. It then tests the pixels for the background, each row's text colour and an empty
 * status line. Last, it reads each row with ScreenReader::readLine and compares the text with
 * Expected. Each helper returns an empty string when its part matches, and note keeps only the
 * rest, so every problem found is reported, not just the first.
 */
#include "DisplayChecks.h"

#include "ScreenReader.h"

#include <regex>

namespace
{
    using juce::Colour;
    using juce::Rectangle;

    // Pixels are compared with this colour exactly, with no tolerance.
    const Colour background { 0xff1a1a1a };
    const Colour white { 0xffffffff }, grey { 0xff808080 }, limeGreen { 0xff32cd32 }, lightGrey { 0xffd3d3d3 };

    constexpr int windowWidth = 460, windowHeight = 180;
    // The rows stack without gaps, all from x 16 to 444: the timecode at y 28 to 100, the status
    // at 100 to 124 and the info at 124 to 148.
    const Rectangle<int> timecodeRow { 16, 28, 428, 72 };
    const Rectangle<int> statusRow { 16, 100, 428, 24 };
    const Rectangle<int> infoRow { 16, 124, 428, 24 };

    // These are the characters each row may contain, handed to ScreenReader::readLine for that
    // row.
    const juce::String timecodeCharacters { "0123456789:;-" };
    const juce::String statusCharacters { "LockedNsignalrv()" };
    const juce::String infoCharacters { "Detcd:0123456789.-()fpsDFNBS" };

    // Formats a colour as 0x and six lower-case hex digits, without alpha, for the messages.
    juce::String hex (Colour c) { return "0x" + c.toDisplayString (false).toLowerCase(); }

    /** Every pixel outside the three rows is background. */
    juce::String checkBackground (const juce::Image& image)
    {
        // The union of the first and last rows also spans the status row between them, so this one
        // rectangle covers all three.
        const auto rows = timecodeRow.getUnion (infoRow);
        int wrong = 0;
        juce::String first;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! rows.contains (x, y) && image.getPixelAt (x, y) != background)
                    if (wrong++ == 0)
                        first = hex (image.getPixelAt (x, y)) + " at " + juce::String (x) + "," + juce::String (y);

        return wrong == 0 ? juce::String() : juce::String (wrong) + " pixels outside the text rows are not the background " + hex (background) + ", e.g. " + first;
    }

    /** Text in one colour, anti-aliased onto the background: every pixel that is not background lies
        between the two colours (by no more than a rounding step off that line), and the strokes'
        cores reach the text colour itself. So white text does not pass for grey, nor grey for white. */
    juce::String checkTextColour (const juce::Image& image, Rectangle<int> row, Colour text, const juce::String& rowName)
    {
        const float bg[] = { background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue() };
        // Colours are treated as points in RGB: span runs from the background to the text colour,
        // and each inked pixel is projected onto that line.
        const float span[] = { text.getFloatRed() - bg[0], text.getFloatGreen() - bg[1], text.getFloatBlue() - bg[2] };
        const auto spanSquared = span[0] * span[0] + span[1] * span[1] + span[2] * span[2];

        int inked = 0, full = 0, stray = 0;
        Colour firstStray;

        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getX(); x < row.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c == background)
                    continue;

                ++inked;
                const float p[] = { c.getFloatRed() - bg[0], c.getFloatGreen() - bg[1], c.getFloatBlue() - bg[2] };
                // amount is where the projection falls along the line, 0 at the background and 1
                // at the text colour. For white text, a pixel of 0x8d8d8d gives 115/229, about
                // 0.5.
                const auto amount = (p[0] * span[0] + p[1] * span[1] + p[2] * span[2]) / spanSquared;
                float offLine = 0.0f;
                // offLine is the largest channel distance from the pixel to its point on the line.
                // Grey and white both lie on the line from this background, so white in a grey row
                // is caught by amount above 1 (about 2.25), and grey in a white row by too few
                // full pixels.
                for (int i = 0; i < 3; ++i)
                    offLine = juce::jmax (offLine, std::abs (p[i] - amount * span[i]));

                // A pixel is a stray if it lies more than 8 levels of 255 off the line, or more
                // than 3% past the text colour.
                if (offLine > 8.0f / 255.0f || amount > 1.03f)
                {
                    if (stray++ == 0)
                        firstStray = c;
                }
                else if (amount > 0.9f)
                {
                    // Pixels within 10% of the text colour count as the strokes' cores.
                    ++full;
                }
            }

        if (inked == 0)
            return rowName + " is empty; expected text in " + hex (text);
        if (stray > 0)
            return rowName + ": " + juce::String (stray) + " of " + juce::String (inked) + " text pixels are not " + hex (text)
                   + " blended onto the background, e.g. " + hex (firstStray);
        // At least ten core pixels are required; grey strokes in a row expected to be white stay
        // near 0.45 and so never count.
        if (full < 10)
            return rowName + ": only " + juce::String (full) + " pixels reach " + hex (text) + "; the text is fainter than that";
        return {};
    }

    juce::String checkEmpty (const juce::Image& image, Rectangle<int> row, const juce::String& rowName)
    {
        // Returns at the first pixel that is not background, naming it and its position.
        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getX(); x < row.getRight(); ++x)
                if (image.getPixelAt (x, y) != background)
                    return rowName + " should be empty but shows " + hex (image.getPixelAt (x, y)) + " at "
                           + juce::String (x) + "," + juce::String (y);
        return {};
    }

    // Spacing as OCR reads it is not checked, so whitespace is dropped before matching.
    juce::String withoutSpaces (const juce::String& s) { return s.removeCharacters (" \t\r\n"); }

    juce::String checkTimecodeText (const juce::String& read, const DisplayChecks::Expected& expected)
    {
        const auto text = withoutSpaces (read).toStdString();

        // With no signal only the absence of digits is checked, so any dashes or gaps that OCR
        // reads pass.
        if (expected.state == DisplayChecks::State::noSignal)
            return juce::String (text).containsAnyOf ("0123456789") ? "timecode reads \"" + read + "\", expected --:--:--:--"
                                                                    : juce::String();

        std::smatch m;
        // The separator is captured as a group of its own, so a correct timecode with the wrong
        // separator gets its own message.
        if (! std::regex_match (text, m, std::regex (R"((\d\d):(\d\d):(\d\d)([:;])(\d\d))")))
            return "timecode reads \"" + read + "\", not a timecode";

        // Group 4 is the separator, so the frames are group 5.
        const LtcSignal::Timecode shown { std::stoi (m[1]), std::stoi (m[2]), std::stoi (m[3]), std::stoi (m[5]) };
        const auto separator = expected.dropFrame ? ";" : ":";

        if (m[4] != separator)
            return "timecode reads \"" + read + "\": the frames should follow \"" + separator + "\"";

        // Any timecode from the expected list passes, since the display may have refreshed on any
        // frame of the last second.
        for (const auto& t : expected.timecodes)
            if (t == shown)
                return {};

        return "timecode reads \"" + read + "\", which did not play in the last second (" + DisplayChecks::toString (expected.timecodes.front())
               + " to " + DisplayChecks::toString (expected.timecodes.back()) + ")";
    }

    juce::String checkStatusText (const juce::String& read, const DisplayChecks::Expected& expected)
    {
        // Only letters are compared, lower-cased, so spaces, parentheses and case do not matter: a
        // reading such as "Locked (Reverse)" becomes "lockedreverse".
        const auto letters = read.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toLowerCase();
        const auto wanted = expected.state == DisplayChecks::State::noSignal ? "nosignal"
                          : expected.reverse                                  ? "lockedreverse"
                                                                              : "locked";
        return letters == wanted ? juce::String() : "status reads \"" + read + "\", expected the words of \"" + wanted + "\"";
    }

    juce::String checkInfoText (const juce::String& read, const DisplayChecks::Expected& expected)
    {
        const auto text = withoutSpaces (read).toStdString();

        if (expected.state == DisplayChecks::State::noSignal)
            return text == "Detected:--" ? juce::String() : "detection line reads \"" + read + "\", expected \"Detected: --\"";

        std::smatch m;
        // The groups are the rate shown, the optional DF or NDF mark, the measured rate in
        // parentheses, and the level before dBFS. Without spaces, "Detected: 25 fps (25.00) -6.0
        // dBFS" matches with an empty mark.
        if (! std::regex_match (text, m, std::regex (R"(Detected:([-0-9.]+)fps(DF|NDF)?\(([0-9.]+)\)(-?[0-9.]+)dBFS)")))
            return "detection line reads \"" + read + "\", not a detection line";

        juce::StringArray wrong;
        // The rate and mark must match exactly; the measured rate may be off by 0.02 and the level
        // by 0.15 dB.
        if (m[1] != expected.rate.toStdString())
            wrong.add ("rate " + juce::String (m[1].str()) + " instead of " + expected.rate);
        if (m[2] != expected.dropFrameMark.toStdString())
            wrong.add ("mark \"" + juce::String (m[2].str()) + "\" instead of \"" + expected.dropFrameMark + "\"");
        if (std::abs (std::stod (m[3]) - expected.measuredFps) > 0.02)
            wrong.add ("measured " + juce::String (m[3].str()) + " instead of " + juce::String (expected.measuredFps, 3));
        if (std::abs (std::stod (m[4]) - expected.levelDb) > 0.15)
            wrong.add ("level " + juce::String (m[4].str()) + " instead of " + juce::String (expected.levelDb, 1));

        return wrong.isEmpty() ? juce::String() : "detection line reads \"" + read + "\": " + wrong.joinIntoString (", ");
    }
}

namespace DisplayChecks
{
    juce::String toString (const LtcSignal::Timecode& t)
    {
        return juce::String::formatted ("%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
    }

    juce::StringArray check (const juce::Image& image, const Expected& expected, Reading& reading, const juce::File& scratch)
    {
        juce::StringArray problems;
        // note drops empty results, so every helper can be called unconditionally.
        auto note = [&problems] (const juce::String& problem) { if (problem.isNotEmpty()) problems.add (problem); };

        // On a window of any other size the fixed rows would not line up with the text, so nothing
        // else is checked.
        if (image.getWidth() != windowWidth || image.getHeight() != windowHeight)
        {
            note ("the window is " + juce::String (image.getWidth()) + " by " + juce::String (image.getHeight()) + ", not 460 by 180");
            return problems;
        }

        note (checkBackground (image));

        const auto locked = expected.state == State::locked;
        // Locked text is white on the timecode and lime green on the status line; in any other
        // state both are grey.
        note (checkTextColour (image, timecodeRow, locked ? white : grey, "the timecode"));

        // After the signal is lost the status line must be blank, so it is neither colour-checked
        // nor read.
        if (expected.state == State::signalLost)
            note (checkEmpty (image, statusRow, "the status line"));
        else
            note (checkTextColour (image, statusRow, locked ? limeGreen : grey, "the status line"));

        // The detection line is light grey in every state.
        note (checkTextColour (image, infoRow, lightGrey, "the detection line"));

        // reading is filled as each line is read, so the caller can log what OCR saw even when the
        // checks fail.
        reading.timecode = ScreenReader::readLine (image, timecodeRow, timecodeCharacters, scratch);
        note (checkTimecodeText (reading.timecode, expected));

        if (expected.state != State::signalLost)
        {
            reading.status = ScreenReader::readLine (image, statusRow, statusCharacters, scratch);
            note (checkStatusText (reading.status, expected));
        }

        reading.info = ScreenReader::readLine (image, infoRow, infoCharacters, scratch);
        note (checkInfoText (reading.info, expected));

        return problems;
    }
}
