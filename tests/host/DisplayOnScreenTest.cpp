// Opens the built plug-in's window in JUCE's VST3 host on an X screen, plays LTC through it at the
// pace of the audio and checks, on screenshots taken at each stage, what a user would see.
//
// Usage: "Quorel Display Host" <bundle folder> <screenshot folder>   (needs DISPLAY; see run-on-virtual-screen.sh)

#include "AudioPlayer.h"
#include "DisplayChecks.h"
#include "HostedPlugin.h"
#include "LtcSignal.h"
#include "ScreenReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    using DisplayChecks::Expected;
    using DisplayChecks::State;

    struct Stage
    {
        juce::String name;
        std::vector<float> audio;        // played after the previous stage, then the player holds
        bool reactivateFirst = false;    // the host deactivates and reactivates the plug-in before playing
        Expected expected;
    };

    /** The timecodes of the last second of a stage, in the order they played. */
    std::vector<LtcSignal::Timecode> lastSecond (std::vector<LtcSignal::Timecode> playOrder, double fps)
    {
        // A frame shows only once the edge after it has arrived, so the one before last is the latest to show.
        const auto count = std::min (playOrder.size(), static_cast<size_t> (std::ceil (fps)) + 2);
        return { playOrder.end() - static_cast<std::ptrdiff_t> (count), playOrder.end() };
    }

    Stage ltcStage (const juce::String& name, LtcSignal::Rate rate, LtcSignal::Timecode start, int numFrames,
                    double peak, bool backwards, const juce::String& rateText, const juce::String& mark)
    {
        LtcSignal::Options options;
        options.sampleRate = sampleRate;
        options.rate = rate;
        options.start = start;
        options.numFrames = numFrames;
        options.peak = peak;

        std::vector<LtcSignal::Timecode> playOrder;
        for (int i = 0; i < numFrames; ++i)
            playOrder.push_back (LtcSignal::advance (start, i, rate));

        auto audio = LtcSignal::encodeWithLibltc (options);
        if (backwards)
        {
            audio = LtcSignal::reversed (std::move (audio));
            std::reverse (playOrder.begin(), playOrder.end());
        }

        Stage stage { name, std::move (audio), false, {} };
        auto& e = stage.expected;
        e.state = State::locked;
        e.reverse = backwards;
        e.rate = rateText;
        e.dropFrameMark = mark;
        e.dropFrame = LtcSignal::isDropFrame (rate);
        e.measuredFps = LtcSignal::framesPerSecond (rate);
        e.levelDb = 20.0 * std::log10 (peak);
        e.timecodes = lastSecond (std::move (playOrder), LtcSignal::framesPerSecond (rate));
        return stage;
    }

    std::vector<Stage> makeStages()
    {
        std::vector<Stage> stages;
        stages.push_back ({ "opened", {}, false, {} });

        // Four seconds each: long enough for the measured rate to settle after each change of rate.
        stages.push_back (ltcStage ("25 fps", LtcSignal::Rate::fps25, { 10, 23, 45, 0 }, 100, 0.5, false, "25", ""));
        // Across a minute boundary, where drop-frame code skips the frame numbers 00 and 01.
        stages.push_back (ltcStage ("29.97 drop-frame", LtcSignal::Rate::fps2997df, { 1, 2, 57, 0 }, 120, 0.25, false, "29.97", "DF"));
        stages.push_back (ltcStage ("25 fps reversed", LtcSignal::Rate::fps25, { 20, 45, 30, 0 }, 100, 0.5, true, "25", ""));

        // Silence: after the lock window the last timecode stays, greyed, and the detection line stays as it was.
        Stage silence { "silence", std::vector<float> (static_cast<size_t> (sampleRate), 0.0f), false, stages.back().expected };
        silence.expected.state = State::signalLost;
        stages.push_back (silence);

        stages.push_back ({ "reactivated", std::vector<float> (static_cast<size_t> (sampleRate / 2), 0.0f), true, {} });
        return stages;
    }

    bool dispatchUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    /** Screenshots the window until it shows what is expected, for a few seconds at most: the display
        refreshes on its own timer, so the first look may come before the refresh. */
    bool look (HostedPlugin& host, const Stage& stage, const juce::File& screenshot, const juce::File& scratch)
    {
        constexpr int attempts = 20;
        juce::StringArray problems;
        DisplayChecks::Reading reading;

        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

            juce::String error;
            const auto image = ScreenReader::captureWindow (host.getWindowId(), screenshot, error);

            if (! image.isValid())
                problems = juce::StringArray (error);
            else
                problems = DisplayChecks::check (image, stage.expected, reading, scratch);

            if (problems.isEmpty())
                break;
        }

        std::cout << (problems.isEmpty() ? "PASS " : "FAIL ") << stage.name << ": timecode \"" << reading.timecode
                  << "\", status \"" << reading.status << "\", detection \"" << reading.info << "\"  ("
                  << screenshot.getFileName() << ")\n";
        for (const auto& p : problems)
            std::cout << "    " << p << "\n";

        return problems.isEmpty();
    }

    int run (const juce::File& bundle, const juce::File& screenshots)
    {
        screenshots.deleteRecursively();
        screenshots.createDirectory();
        const auto scratch = screenshots.getChildFile ("ocr");
        scratch.createDirectory();

        juce::String error;
        auto host = HostedPlugin::load (bundle, sampleRate, blockSize, error);

        if (host == nullptr)
        {
            std::cout << "FAIL loading " << bundle.getFullPathName() << ": " << error << "\n";
            return 1;
        }

        std::cout << "Loaded \"" << host->getDescription().name << "\" by " << host->getDescription().manufacturerName
                  << ", " << host->getDescription().version << "\n";

        if (! host->openEditor())
        {
            std::cout << "FAIL: the plug-in gives no editor\n";
            return 1;
        }

        int failures = 0;

        // The host asks the view whether it can be resized; a fixed-size window must say no.
        if (host->isEditorResizable())
        {
            std::cout << "FAIL: the plug-in's view says it can be resized\n";
            ++failures;
        }

        auto stages = makeStages();

        std::vector<float> recording;
        std::vector<int64_t> stageEnds;
        for (const auto& stage : stages)
        {
            recording.insert (recording.end(), stage.audio.begin(), stage.audio.end());
            stageEnds.push_back (static_cast<int64_t> (recording.size()));
        }

        AudioPlayer player (host->getInstance(), std::move (recording), sampleRate, blockSize);

        for (size_t i = 0; i < stages.size(); ++i)
        {
            const auto& stage = stages[i];

            if (stage.reactivateFirst)
                host->reactivate();

            player.playUntil (stageEnds[i]);

            // Bounded only so that a stuck audio thread cannot hang the run; the pace itself is not tested.
            const auto playMs = static_cast<int> (1000.0 * static_cast<double> (stage.audio.size()) / sampleRate);
            if (! dispatchUntil ([&player] { return player.isHolding(); }, playMs + 30000))
            {
                std::cout << "FAIL " << stage.name << ": the audio thread did not get through the stage\n";
                return 1;
            }

            const auto file = screenshots.getChildFile (juce::String (i) + "-" + stage.name.replace (" ", "-") + ".png");
            if (! look (*host, stage, file, scratch))
                ++failures;
        }

        if (player.getChangedSamples() != 0)
        {
            std::cout << "FAIL: " << player.getChangedSamples() << " samples of the first channel came out changed\n";
            ++failures;
        }

        scratch.deleteRecursively();
        const auto checks = static_cast<int> (stages.size()) + 2;
        std::cout << "display: " << checks - failures << " passed, " << failures << " failed\n";
        return failures == 0 ? 0 : 1;
    }
}

/** A JUCE application, as a DAW built on JUCE is: JUCE then sets up X for a program of its own
    (thread support, and error handlers that log and go on, as a window-manager-less screen needs). */
class DisplayHostApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quorel Display Host"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // From inside the event loop, so that the run sees the host as it will be once started.
        juce::MessageManager::callAsync ([this]
        {
            const auto args = getCommandLineParameterArray();

            if (args.size() != 2)
            {
                std::cerr << "usage: \"Quorel Display Host\" <bundle folder> <screenshot folder>\n";
                setApplicationReturnValue (2);
            }
            else
            {
                const auto cwd = juce::File::getCurrentWorkingDirectory();
                setApplicationReturnValue (run (cwd.getChildFile (args[0]), cwd.getChildFile (args[1])));
            }

            quit();
        });
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (DisplayHostApplication)
