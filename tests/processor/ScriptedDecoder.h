#pragma once

// A stand-in for libltc's decoder, for tests that need exact frame positions and flags. The test
// program defines libltc's decoder functions itself; the executable's definitions win over the
// shared library's for the plug-in code linked into it, so the processor talks to this script.
// Everything else of libltc (ltc_frame_to_time, the encoder) stays the real library.

#include <ltc.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace ScriptedDecoder
{
    struct Event
    {
        enum class Kind { create, free };
        Kind kind;
        LTCDecoder* decoder;
        int samplesPerFrame = 0;  // create only
        int queueLength = 0;      // create only
    };

    struct Write
    {
        LTCDecoder* decoder;
        int64_t position;
        std::vector<float> samples;
        size_t framesLeftUnread;  // frames still waiting in the queue when this write came in
    };

    struct State
    {
        bool failCreation = false;
        std::vector<Event> events;
        std::vector<Write> writes;
        int reads = 0;
        std::vector<LTCDecoder*> liveDecoders;

        // Frames wait in `script` until a write reaches the sample they become ready at.
        struct Pending { LTCFrameExt frame; int64_t readyAt; };
        std::deque<Pending> script;
        std::deque<LTCFrameExt> queue;

        int count (Event::Kind kind) const;
    };

    /** The one script, cleared before every test by the fixture below. */
    State& state();

    /** A frame with the given timecode and stream positions. */
    LTCFrameExt frame (int hours, int minutes, int seconds, int frames,
                       int64_t offStart, int64_t offEnd, bool dropFrameBit = false, int reverse = 0);

    /** Queues a frame for the decoder to report once a write covers `readyAt` (by default the
        later of its two ends). */
    void schedule (const LTCFrameExt&, int64_t readyAt = -1);
}
