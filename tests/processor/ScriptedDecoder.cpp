/*
 * Replaces libltc's decoder calls with scripted ones that every test shares through one static
 * State. Tests build frames with frame() and queue them with schedule(), and
 * ltc_decoder_write_float releases each one once a write reaches its ready sample. Handles are
 * heap ints tracked in liveDecoders; write, read and free expect the handle to still be held.
 * Creates and frees are logged as events, writes are copied and reads are counted. A gtest
 * listener, installed during static start-up, clears the state before each test and deletes any
 * handle a test leaked.
 */
#include "ScriptedDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ScriptedDecoder
{
    int State::count (Event::Kind kind) const
    {
        // Linear count over the whole event log: two creates and one free give count (create) == 2
        // and count (free) == 1.
        return static_cast<int> (std::count_if (events.begin(), events.end(), [kind] (const Event& e) { return e.kind == kind; }));
    }

    State& state()
    {
        // Function-local static, built on first use and shared by every test and every decoder
        // function below; assigning a default State resets it.
        static State instance;
        return instance;
    }

    LTCFrameExt frame (int hours, int minutes, int seconds, int frames,
                       int64_t offStart, int64_t offEnd, bool dropFrameBit, int reverse)
    {
        SMPTETimecode time {};
        time.hours = static_cast<unsigned char> (hours);
        time.mins = static_cast<unsigned char> (minutes);
        time.secs = static_cast<unsigned char> (seconds);
        time.frame = static_cast<unsigned char> (frames);

        // Value-initialised, so every field not set below starts at zero.
        LTCFrameExt result {};
        // Encodes at 25 fps (625/50) with no flags; dfbit is then overwritten, so a drop-frame bit
        // can be forced onto a 25 fps frame.
        ltc_time_to_frame (&result.ltc, &time, LTC_TV_625_50, 0);
        result.ltc.dfbit = dropFrameBit ? 1u : 0u;
        result.off_start = offStart;
        result.off_end = offEnd;
        result.reverse = reverse;
        return result;
    }

    void schedule (const LTCFrameExt& f, int64_t readyAt)
    {
        // A negative readyAt takes the later end, so offStart 1000 and offEnd 2919 give 2919. The
        // script is FIFO: frames leave in scheduling order even if a later one has an earlier
        // readyAt.
        state().script.push_back ({ f, readyAt >= 0 ? readyAt : std::max (f.off_start, f.off_end) });
    }

    namespace
    {
        bool isLive (LTCDecoder* decoder)
        {
            const auto& live = state().liveDecoders;
            return std::find (live.begin(), live.end(), decoder) != live.end();
        }

        // Starts every test with an empty script and checks that no decoder outlived it.
        class CleanScript final : public ::testing::EmptyTestEventListener
        {
            void OnTestStart (const ::testing::TestInfo&) override { state() = {}; }

            void OnTestEnd (const ::testing::TestInfo& info) override
            {
                // Leaked handles are deleted as the ints they were created as, then the state is
                // cleared so the next test starts empty.
                EXPECT_TRUE (state().liveDecoders.empty()) << info.name() << " left a decoder behind";
                for (auto* decoder : state().liveDecoders)
                    delete reinterpret_cast<int*> (decoder);
                state() = {};
            }
        };

        // Runs during static initialisation, before main, so the listener is in place for the
        // first test; gtest owns the appended listener.
        const bool listenerInstalled = []
        {
            ::testing::UnitTest::GetInstance()->listeners().Append (new CleanScript());
            return true;
        }();
    }
}

using ScriptedDecoder::state;

extern "C"
{
    LTCDecoder* ltc_decoder_create (int apv, int queueSize)
    {
        LTCDecoder* decoder = nullptr;
        // With failCreation the result is null and nothing joins liveDecoders, but a create event
        // with a null decoder is still logged.
        if (! state().failCreation)
        {
            // The handle is a heap int that is never dereferenced, so it only has to be unique
            // while it is held.
            decoder = reinterpret_cast<LTCDecoder*> (new int (0));
            state().liveDecoders.push_back (decoder);
        }
        state().events.push_back ({ ScriptedDecoder::Event::Kind::create, decoder, apv, queueSize });
        return decoder;
    }

    int ltc_decoder_free (LTCDecoder* decoder)
    {
        EXPECT_TRUE (ScriptedDecoder::isLive (decoder)) << "freed a decoder that was not held";
        auto& live = state().liveDecoders;
        // Erases every copy of the handle, so the live list holds it at most until this call.
        live.erase (std::remove (live.begin(), live.end(), decoder), live.end());
        state().events.push_back ({ ScriptedDecoder::Event::Kind::free, decoder });
        delete reinterpret_cast<int*> (decoder);
        return 0;
    }

    void ltc_decoder_write_float (LTCDecoder* decoder, float* buf, size_t size, ltc_off_t posinfo)
    {
        EXPECT_TRUE (ScriptedDecoder::isLive (decoder)) << "wrote to a decoder that was not held";
        auto& s = state();
        // The queue size is taken before this write releases anything, so it counts only frames
        // left unread from earlier writes.
        s.writes.push_back ({ decoder, posinfo, std::vector<float> (buf, buf + size), s.queue.size() });

        const auto end = posinfo + static_cast<int64_t> (size);
        // Releases from the front while readyAt is strictly below the write's end: posinfo 1920
        // and size 512 give end 2432, so readyAt 2431 is released but 2432 waits. The first frame
        // that is not yet ready stops the loop.
        while (! s.script.empty() && s.script.front().readyAt < end)
        {
            s.queue.push_back (s.script.front().frame);
            s.script.pop_front();
        }
    }

    int ltc_decoder_read (LTCDecoder* decoder, LTCFrameExt* frame)
    {
        EXPECT_TRUE (ScriptedDecoder::isLive (decoder)) << "read from a decoder that was not held";
        auto& s = state();
        // Counts every call, including those that find the queue empty.
        ++s.reads;
        // Returning 0 leaves *frame untouched.
        if (s.queue.empty())
            return 0;

        *frame = s.queue.front();
        s.queue.pop_front();
        return 1;
    }
}
