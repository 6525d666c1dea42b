// The three lines and their colours for one snapshot.

#include "editor/DisplayText.h"

#include <gtest/gtest.h>

namespace
{
    // Exact rational rates, so nominal values compare with what the reader reports rather than
    // with rounded decimals.
    constexpr double fps23976 = 24000.0 / 1001.0;
    constexpr double fps2997 = 30000.0 / 1001.0;

    // A locked snapshot with signal present; reverse defaults to forward.
    TimecodeSnapshot locked (int h, int m, int s, int f, bool dropFrame, double nominal, double measured, double level, bool reverse = false)
    {
        TimecodeSnapshot snapshot;
        snapshot.locked = true;
        snapshot.hasSignal = true;
        snapshot.hours = h;
        snapshot.minutes = m;
        snapshot.seconds = s;
        snapshot.frames = f;
        snapshot.dropFrame = dropFrame;
        snapshot.nominalFps = nominal;
        snapshot.measuredFps = measured;
        snapshot.levelDb = level;
        snapshot.reverse = reverse;
        return snapshot;
    }

    // Keeps every field but the lock flag, as when the signal drops after a lock.
    TimecodeSnapshot lost (TimecodeSnapshot snapshot)
    {
        snapshot.locked = false;
        return snapshot;
    }

    // Clears both flags yet leaves the timecode and rates in place, so the cases show these are
    // hidden.
    TimecodeSnapshot noSignal (TimecodeSnapshot snapshot)
    {
        snapshot.locked = false;
        snapshot.hasSignal = false;
        return snapshot;
    }
}

TEST (DisplayText, WorkedExamples)
{
    const auto white = juce::Colours::white;
    const auto grey = juce::Colours::grey;
    const auto lime = juce::Colours::limegreen;

    // A nullopt statusColour expects fromSnapshot to set no status colour at all, as in the lost
    // case.
    struct Case { TimecodeSnapshot snapshot; const char* timecode; juce::Colour timecodeColour;
                  const char* status; std::optional<juce::Colour> statusColour; const char* info; };

    // Traced: -6.02 prints -6.0 and -18.26 prints -18.3; 30.0004 measured prints 30.000; the lost
    // case keeps its timecode in grey with an empty status even though reverse is set; the
    // no-signal case hides values that are still in the snapshot; a nominal of 0 prints "--"; and
    // at 25 fps the drop-frame bit still gives ';' but no DF mark.
    const Case cases[] = {
        { locked (1, 2, 3, 4, true, fps2997, 29.97, -6.02, true),
          "01:02:03;04", white, "Locked (reverse)", lime, "Detected: 29.97 fps DF   (29.970)     -6.0 dBFS" },
        { locked (23, 59, 59, 29, false, 30.0, 30.0004, -18.26),
          "23:59:59:29", white, "Locked", lime, "Detected: 30 fps NDF   (30.000)     -18.3 dBFS" },
        { lost (locked (10, 0, 5, 24, false, 25.0, 24.99, -12.34, true)),
          "10:00:05:24", grey, "", std::nullopt, "Detected: 25 fps   (24.990)     -12.3 dBFS" },
        { noSignal (locked (10, 0, 5, 24, true, 25.0, 24.99, -12.34, true)),
          "--:--:--:--", grey, "No signal", grey, "Detected: --" },
        { noSignal ({}), "--:--:--:--", grey, "No signal", grey, "Detected: --" },
        { locked (0, 0, 10, 12, false, fps23976, 23.9761, -144.0),
          "00:00:10:12", white, "Locked", lime, "Detected: 23.976 fps   (23.976)     -144.0 dBFS" },
        { locked (0, 0, 0, 0, false, 0.0, 48.0, -3.5),
          "00:00:00:00", white, "Locked", lime, "Detected: -- fps   (48.000)     -3.5 dBFS" },
        { locked (1, 0, 0, 0, true, 25.0, 25.0, -9.94),
          "01:00:00;00", white, "Locked", lime, "Detected: 25 fps   (25.000)     -9.9 dBFS" },
    };

    for (const auto& c : cases)
    {
        const auto text = DisplayText::fromSnapshot (c.snapshot);
        EXPECT_EQ (text.timecode, c.timecode);
        EXPECT_EQ (text.timecodeColour, c.timecodeColour) << c.timecode;
        EXPECT_EQ (text.status, c.status) << c.timecode;
        EXPECT_EQ (text.statusColour, c.statusColour) << c.timecode;
        EXPECT_EQ (text.info, c.info);
    }
}

TEST (DisplayText, RatesMarksAndNumbersAtTheirEdges)
{
    // Every case is locked at 00:00:00:00, so only the info line varies.
    struct Case { double nominal; bool dropFrame; double measured; double level; const char* info; };

    // The edges: 29.0 and 30.5 carry no DF/NDF mark, while 29.001 and 30.499 do. 23.98 prints as
    // 23.976 but 23.982 prints as itself. A negative nominal prints "--". -0.04 dBFS keeps its
    // sign as -0.0, and 1234.56 prints in full.
    const Case cases[] = {
        { 29.0, true, 29.0, -6.0, "Detected: 29 fps   (29.000)     -6.0 dBFS" },
        { 29.001, true, 29.0, -6.0, "Detected: 29.001 fps DF   (29.000)     -6.0 dBFS" },
        { 30.499, false, 30.5, -6.0, "Detected: 30.499 fps NDF   (30.500)     -6.0 dBFS" },
        { 30.5, false, 30.5, -6.0, "Detected: 30.5 fps   (30.500)     -6.0 dBFS" },
        { 30.0, true, 30.0, -6.0, "Detected: 30 fps DF   (30.000)     -6.0 dBFS" },
        { fps2997, false, 29.97, -6.0, "Detected: 29.97 fps NDF   (29.970)     -6.0 dBFS" },
        { 23.98, false, 23.98, -6.0, "Detected: 23.976 fps   (23.980)     -6.0 dBFS" },
        { 23.982, false, 23.98, -6.0, "Detected: 23.982 fps   (23.980)     -6.0 dBFS" },
        { 24.0, false, 24.0, -6.0, "Detected: 24 fps   (24.000)     -6.0 dBFS" },
        { 25.0, true, 25.0, -6.0, "Detected: 25 fps   (25.000)     -6.0 dBFS" },
        { -1.0, false, 0.0, -6.0, "Detected: -- fps   (0.000)     -6.0 dBFS" },
        { 25.0, false, 24.9996, -0.04, "Detected: 25 fps   (25.000)     -0.0 dBFS" },
        { 25.0, false, 25.0, 2.345, "Detected: 25 fps   (25.000)     2.3 dBFS" },
        { 25.0, false, 25.0, 1234.56, "Detected: 25 fps   (25.000)     1234.6 dBFS" },
    };

    // The nominal rate is streamed so a failure names its case, since several info strings look
    // alike.
    for (const auto& c : cases)
        EXPECT_EQ (DisplayText::fromSnapshot (locked (0, 0, 0, 0, c.dropFrame, c.nominal, c.measured, c.level)).info, c.info)
            << "nominal " << c.nominal;

    // The separator follows the drop-frame bit alone, whatever the rate.
    EXPECT_EQ (DisplayText::fromSnapshot (locked (0, 0, 0, 5, true, 25.0, 25.0, -6.0)).timecode, "00:00:00;05");
    // 29.97 without the drop-frame bit uses ':', so the rate alone never picks the separator.
    EXPECT_EQ (DisplayText::fromSnapshot (locked (0, 0, 0, 5, false, fps2997, 29.97, -6.0)).timecode, "00:00:00:05");
    // A frame number of 100 is printed in full, not clipped to two digits.
    EXPECT_EQ (DisplayText::fromSnapshot (locked (7, 8, 9, 100, false, 25.0, 25.0, -6.0)).timecode, "07:08:09:100");
}
