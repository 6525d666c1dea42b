// Which nominal rate a measured rate belongs to, at the edges of every band.

#include "processor/FrameRates.h"

#include <gtest/gtest.h>

TEST (FrameRateRecognition, BandsAndTheirEdges)
{
    constexpr auto fps23976 = 24000.0 / 1001.0;
    constexpr auto fps2997 = 30000.0 / 1001.0;

    struct Case { double measured; double withoutDropBit; double withDropBit; };

    // Each edge is tested just inside and just outside. 23 and 31 both lie inside the outer
    // bounds. Below 23.985 the rate is 23.976, and from 23.985 it is 24. Just above 24.5 is 25,
    // while 24.5 and 25.5 themselves give 29.97. From 29.982 up to just below 29.994, the
    // drop-frame bit alone picks 29.97 over 30.
    const Case cases[] = {
        { 22.999999, 0.0, 0.0 },
        { 23.0, fps23976, fps23976 },
        { 23.976023976023978, fps23976, fps23976 },
        { 23.984999, fps23976, fps23976 },
        { 23.985, 24.0, 24.0 },
        { 24.0, 24.0, 24.0 },
        { 24.499999, 24.0, 24.0 },
        { 24.5, fps2997, fps2997 },     // neither below 24.5 nor within 0.5 of 25
        { 24.500001, 25.0, 25.0 },
        { 25.0, 25.0, 25.0 },
        { 25.499999, 25.0, 25.0 },
        { 25.5, fps2997, fps2997 },
        { 29.97002997002997, fps2997, fps2997 },
        { 29.981999, fps2997, fps2997 },
        { 29.982, 30.0, fps2997 },
        { 29.993999, 30.0, fps2997 },
        { 29.994, 30.0, 30.0 },
        { 30.0, 30.0, 30.0 },
        { 31.0, 30.0, 30.0 },
        { 31.000001, 0.0, 0.0 },
        { 48.0, 0.0, 0.0 },
        { 0.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        // EXPECT_EQ requires the returned doubles to be exactly these values.
        EXPECT_EQ (FrameRates::recogniseNominal (c.measured, false), c.withoutDropBit) << c.measured;
        EXPECT_EQ (FrameRates::recogniseNominal (c.measured, true), c.withDropBit) << c.measured << " with the drop-frame bit";
    }
}
