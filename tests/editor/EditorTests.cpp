// The window itself: its labels, their looks and layout, and the timer that refreshes them.

#include "ProcessorDriver.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
    // JUCE's message manager for the whole program; components and timers need it. Nothing here
    // opens a window, so no display is needed.
    class JuceEnvironment final : public ::testing::Environment
    {
        // The initialiser lives from before the first test to after the last one, so every test
        // shares one message manager.
        void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { gui.reset(); }
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    // Google Test owns the environment; keeping the pointer only makes the registration run during
    // static initialisation.
    const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    // References into the editor's children, valid only while that editor lives.
    struct Labels
    {
        juce::Label& timecode;
        juce::Label& status;
        juce::Label& info;
    };

    Labels labelsOf (juce::Component& editor)
    {
        // The order of child components is taken as timecode, status, info; a child that is not a
        // Label makes the reference cast throw.
        EXPECT_EQ (editor.getNumChildComponents(), 3);
        auto label = [&editor] (int index) -> juce::Label& { return dynamic_cast<juce::Label&> (*editor.getChildComponent (index)); };
        return { label (0), label (1), label (2) };
    }

    // Falls back to the look-and-feel colour when none is set, so tests of "unset" use
    // isColourSpecified instead.
    juce::Colour textColour (const juce::Label& label) { return label.findColour (juce::Label::textColourId); }

    // The timer is a private base of the editor; a C-style cast is the way to it from outside, so a
    // test can run a tick exactly when it wants instead of waiting for the clock.
    juce::Timer& timerOf (QuorelLTCReaderAudioProcessorEditor& editor) { return (juce::Timer&) editor; }

    // One refresh, run synchronously on the test thread, with no wait for the 33 ms interval.
    void tick (QuorelLTCReaderAudioProcessorEditor& editor) { timerOf (editor).timerCallback(); }

    // Counts the repaints a component asks for.
    struct RepaintCounter final : juce::CachedComponentImage
    {
        // A component with a cached image routes its repaint requests through invalidate and
        // invalidateAll, so these counts are repaint requests even with no window or peer.
        int& count;
        explicit RepaintCounter (int& c) : count (c) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
    };

    // 25 fps LTC from 01:00:00:00 unless told otherwise, with the sample rate left at the Options
    // default.
    std::vector<float> ltc (int numFrames, LtcSignal::Timecode start = { 1, 0, 0, 0 })
    {
        LtcSignal::Options options;
        options.rate = LtcSignal::Rate::fps25;
        options.start = start;
        options.numFrames = numFrames;
        return LtcSignal::encodeWithLibltc (options);
    }
}

TEST (Editor, OpensWithPlaceholderTextsAtItsFixedSize)
{
    QuorelLTCReaderAudioProcessor processor;
    QuorelLTCReaderAudioProcessorEditor editor (processor);
    const auto labels = labelsOf (editor);

    EXPECT_EQ (editor.getWidth(), 460);
    EXPECT_EQ (editor.getHeight(), 180);
    EXPECT_FALSE (editor.isResizable());

    EXPECT_EQ (labels.timecode.getText(), "--:--:--:--");
    EXPECT_EQ (labels.status.getText(), "No signal");
    EXPECT_EQ (labels.info.getText(), "");

    EXPECT_EQ (textColour (labels.timecode), juce::Colours::white);
    // The status has no colour of its own until a tick sets one.
    EXPECT_FALSE (labels.status.isColourSpecified (juce::Label::textColourId)) << "the look-and-feel's colour until the first tick";
    EXPECT_EQ (textColour (labels.info), juce::Colours::lightgrey);

    const auto font = labels.timecode.getFont();
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (font.getHeight(), 48.0f);
    EXPECT_TRUE (font.isBold());
    EXPECT_EQ (labels.status.getFont().getHeight(), 15.0f);
    EXPECT_FALSE (labels.status.getFont().isBold());

    for (auto* label : { &labels.timecode, &labels.status, &labels.info })
    {
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        EXPECT_TRUE (label->isVisible());
    }

    EXPECT_TRUE (timerOf (editor).isTimerRunning());
    EXPECT_EQ (timerOf (editor).getTimerInterval(), 33);

    // Rendering into an image runs paint without a window; pixel (2, 2) lies outside every label.
    auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff1a1a1a)) << "dark background";
}

TEST (Editor, LabelsStackFromTheTopAndShrinkWithTheArea)
{
    struct Case { int width, height; juce::Rectangle<int> timecode, status, info; };

    // 460 minus 16 on each side gives width 428. At height 100 the timecode takes what remains
    // down to the bottom margin (56) and the two lower lines get zero height. At 20×20 every label
    // collapses to an empty rectangle at (16, 16).
    const Case cases[] = {
        { 460, 180, { 16, 28, 428, 72 }, { 16, 100, 428, 24 }, { 16, 124, 428, 24 } },
        { 460, 100, { 16, 28, 428, 56 }, { 16, 84, 428, 0 }, { 16, 84, 428, 0 } },
        { 20, 20, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 } },
    };

    QuorelLTCReaderAudioProcessor processor;
    QuorelLTCReaderAudioProcessorEditor editor (processor);
    const auto labels = labelsOf (editor);

    for (const auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (labels.timecode.getBounds(), c.timecode) << c.width << "x" << c.height;
        EXPECT_EQ (labels.status.getBounds(), c.status) << c.width << "x" << c.height;
        EXPECT_EQ (labels.info.getBounds(), c.info) << c.width << "x" << c.height;
    }
}

TEST (Editor, TicksFollowTheReaderThroughItsStates)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    QuorelLTCReaderAudioProcessorEditor editor (processor);
    const auto labels = labelsOf (editor);

    // Prepared but fed nothing: the first tick switches to the grey no-signal look and fills the
    // info line.
    tick (editor);
    EXPECT_EQ (labels.timecode.getText(), "--:--:--:--");
    EXPECT_EQ (textColour (labels.timecode), juce::Colours::grey);
    EXPECT_EQ (labels.status.getText(), "No signal");
    EXPECT_EQ (textColour (labels.status), juce::Colours::grey);
    EXPECT_EQ (labels.info.getText(), "Detected: --");

    // Thirty frames from 01:00:00:00 end at 01:00:01:04; the display is expected one frame
    // earlier, at 01:00:01:03.
    ProcessorDriver::play (processor, ltc (30));
    tick (editor);
    EXPECT_EQ (labels.timecode.getText(), "01:00:01:03");
    EXPECT_EQ (textColour (labels.timecode), juce::Colours::white);
    EXPECT_EQ (labels.status.getText(), "Locked");
    EXPECT_EQ (textColour (labels.status), juce::Colours::limegreen);
    EXPECT_TRUE (labels.info.getText().startsWith ("Detected: 25 fps   (25.000)     -6.0 dBFS")) << labels.info.getText();
    EXPECT_EQ (textColour (labels.info), juce::Colours::lightgrey);

    // Signal lost: the last timecode stays in grey, the status empties and keeps its colour.
    ProcessorDriver::playSilence (processor, 9600);
    // 9600 samples are 0.2 s at 48 kHz, and the test expects that much silence to drop the lock.
    tick (editor);
    EXPECT_EQ (labels.timecode.getText(), "01:00:01:03");
    EXPECT_EQ (textColour (labels.timecode), juce::Colours::grey);
    EXPECT_EQ (labels.status.getText(), "");
    EXPECT_EQ (textColour (labels.status), juce::Colours::limegreen);
    EXPECT_EQ (labels.info.getText(), "Detected: 25 fps   (25.000)     -6.0 dBFS");

    // A new activation shows no signal at once, though the reader still holds the old values.
    processor.prepareToPlay (48000.0, 512);
    tick (editor);
    EXPECT_EQ (labels.timecode.getText(), "--:--:--:--");
    EXPECT_EQ (labels.status.getText(), "No signal");
    EXPECT_EQ (textColour (labels.status), juce::Colours::grey);
    EXPECT_EQ (labels.info.getText(), "Detected: --");
}

TEST (Editor, LostBeforeAnyLockedTickKeepsTheStatusColourItHad)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    QuorelLTCReaderAudioProcessorEditor editor (processor);
    const auto labels = labelsOf (editor);

    ProcessorDriver::play (processor, ltc (30));
    ProcessorDriver::playSilence (processor, 9600);
    // No tick ran while locked, so no status colour was ever set, and a lost tick does not set one
    // either.
    tick (editor);
    EXPECT_EQ (labels.status.getText(), "");
    EXPECT_FALSE (labels.status.isColourSpecified (juce::Label::textColourId));
}

TEST (Editor, ASteadyDisplayAsksForNoRepaint)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    QuorelLTCReaderAudioProcessorEditor editor (processor);
    const auto labels = labelsOf (editor);

    // setCachedComponentImage takes ownership of each counter.
    int repaints[3] = {};
    labels.timecode.setCachedComponentImage (new RepaintCounter (repaints[0]));
    labels.status.setCachedComponentImage (new RepaintCounter (repaints[1]));
    labels.info.setCachedComponentImage (new RepaintCounter (repaints[2]));

    ProcessorDriver::play (processor, ltc (30));
    ProcessorDriver::playSilence (processor, 1000);  // the last frame completes on the way down
    tick (editor);
    // The product is positive only if every one of the three lines asked for a repaint.
    EXPECT_GT (repaints[0] * repaints[1] * repaints[2], 0) << "every line changed";

    std::fill (std::begin (repaints), std::end (repaints), 0);
    // Two ticks with nothing new pass the same texts and colours, and the test expects that to
    // cause no repaint.
    tick (editor);
    tick (editor);
    EXPECT_EQ (repaints[0] + repaints[1] + repaints[2], 0);

    // Only the lines that change repaint: the level falls a little, the timecode and status stand still.
    ProcessorDriver::playConstant (processor, 0.001f, 480);
    tick (editor);
    EXPECT_EQ (repaints[0], 0);
    EXPECT_EQ (repaints[1], 0);
    EXPECT_GT (repaints[2], 0);
}

TEST (Editor, TheRealTimerRefreshesAndClosingWhileItRunsIsSafe)
{
    QuorelLTCReaderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto editor = std::make_unique<QuorelLTCReaderAudioProcessorEditor> (processor);
    const auto labels = labelsOf (*editor);

    // Waits for the first tick however long the machine takes, within reason.
    for (int i = 0; i < 1000 && labels.info.getText().isEmpty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::Timer::callPendingTimersSynchronously();
    }
    // ASSERT ends the test if no tick arrived, since the close below would then prove nothing.
    ASSERT_EQ (labels.info.getText(), "Detected: --");

    // Further pumping for 100 ms after the editor is destroyed would call into freed memory if its
    // timer were still registered.
    editor.reset();
    for (int i = 0; i < 10; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::Timer::callPendingTimersSynchronously();
    }
}
