// What the processor tells a host about itself, and which channel layouts it runs with.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // These are the answers no call may change: the name, no tail, no MIDI, one program at index
    // 0, an empty name for any program index including negative and out-of-range ones, and no
    // saved state.
    void expectFixedAnswers (QuorelLTCReaderAudioProcessor& processor)
    {
        EXPECT_EQ (processor.getName(), "Quorel LTC Reader");
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
        EXPECT_FALSE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_TRUE (processor.hasEditor());
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);

        for (const auto index : { 0, 1, -1, 1000 })
            EXPECT_EQ (processor.getProgramName (index), juce::String());

        juce::MemoryBlock empty;
        // Nothing is written into an empty block. A block already holding "abc" keeps exactly
        // those bytes, so the processor neither replaces nor appends to what it is given.
        processor.getStateInformation (empty);
        EXPECT_EQ (empty.getSize(), 0u);

        const juce::MemoryBlock original ("abc", 3);
        auto held = original;
        processor.getStateInformation (held);
        EXPECT_EQ (held, original);
    }
}

TEST (ProcessorAnswers, StayTheSameWhateverTheHostDoes)
{
    const std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    // dynamic_cast to a reference throws std::bad_cast if createPluginFilter returned some other
    // type, which fails the test.
    auto& processor = dynamic_cast<QuorelLTCReaderAudioProcessor&> (*created);

    expectFixedAnswers (processor);

    // Arbitrary state bytes, a null empty state, an out-of-range program and a rename, followed by
    // prepare and release, are each checked against the same fixed answers.
    const char bytes[] = { 1, 2, 3, 4, 5 };
    processor.setStateInformation (bytes, sizeof (bytes));
    processor.setStateInformation (nullptr, 0);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    processor.prepareToPlay (48000.0, 512);
    expectFixedAnswers (processor);

    processor.releaseResources();
    expectFixedAnswers (processor);
}

TEST (ProcessorAnswers, NewProcessorsHaveStereoBusesAndNothingToShow)
{
    const std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    const std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    // Each call to createPluginFilter gives a separate object.
    ASSERT_NE (first.get(), second.get());

    auto& processor = dynamic_cast<QuorelLTCReaderAudioProcessor&> (*first);
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // A processor that has played nothing publishes an all-zero snapshot, apart from the -144 dB
    // level floor.
    const auto snapshot = processor.getSnapshot();
    EXPECT_FALSE (snapshot.locked);
    EXPECT_FALSE (snapshot.hasSignal);
    EXPECT_EQ (snapshot.hours + snapshot.minutes + snapshot.seconds + snapshot.frames, 0);
    EXPECT_FALSE (snapshot.dropFrame);
    EXPECT_FALSE (snapshot.reverse);
    EXPECT_EQ (snapshot.nominalFps, 0.0);
    EXPECT_EQ (snapshot.measuredFps, 0.0);
    EXPECT_EQ (snapshot.levelDb, -144.0);
}

TEST (ProcessorAnswers, EveryEditorIsNewAndShowsThisProcessor)
{
    // Editors are JUCE components, which need the GUI side of JUCE initialised for the length of
    // the test.
    juce::ScopedJuceInitialiser_GUI gui;
    QuorelLTCReaderAudioProcessor processor;

    const std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    const std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // createEditor builds a new editor each time. Both are tied to the same processor and open at
    // 460 by 180.
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
    EXPECT_EQ (first->getWidth(), 460);
    EXPECT_EQ (first->getHeight(), 180);
}

namespace
{
    using Set = juce::AudioChannelSet;

    // Builds a juce::Array from a brace list, so each case can name its buses inline.
    juce::Array<Set> buses (std::initializer_list<Set> sets) { return juce::Array<Set> (sets); }
}

TEST (BusLayouts, MonoOrStereoOnBothMainBusesAlike)
{
    const auto mono = Set::mono();
    const auto stereo = Set::stereo();
    const auto disabled = Set::disabled();
    const auto discretePair = Set::discreteChannels (2);
    Set surroundPair;
    surroundPair.addChannel (Set::leftSurround);
    surroundPair.addChannel (Set::rightSurround);
    Set leftAlone;
    leftAlone.addChannel (Set::left);

    struct Case { const char* what; juce::Array<Set> inputs; juce::Array<Set> outputs; bool accepted; };

    // Only the first bus on each side counts: the mains must be both mono or both stereo, and
    // further buses are ignored, even disabled or 5.1 ones. Two discrete channels, a surround pair
    // or a left channel alone are refused although their counts match, so the check compares
    // channel sets, not counts. A missing or disabled main on either side is refused.
    const Case cases[] = {
        { "mono to mono", buses ({ mono }), buses ({ mono }), true },
        { "stereo to stereo", buses ({ stereo }), buses ({ stereo }), true },
        { "mono to stereo", buses ({ mono }), buses ({ stereo }), false },
        { "stereo to mono", buses ({ stereo }), buses ({ mono }), false },
        { "disabled input, mono output", buses ({ disabled }), buses ({ mono }), false },
        { "disabled input, stereo output", buses ({ disabled }), buses ({ stereo }), false },
        { "no input bus, mono output", {}, buses ({ mono }), false },
        { "no input bus, stereo output", {}, buses ({ stereo }), false },
        { "stereo input, disabled output", buses ({ stereo }), buses ({ disabled }), false },
        { "both disabled", buses ({ disabled }), buses ({ disabled }), false },
        { "stereo input, no output bus", buses ({ stereo }), {}, false },
        { "5.1 on both sides", buses ({ Set::create5point1() }), buses ({ Set::create5point1() }), false },
        { "two discrete channels on both sides", buses ({ discretePair }), buses ({ discretePair }), false },
        { "left and right surround on both sides", buses ({ surroundPair }), buses ({ surroundPair }), false },
        { "left alone on both sides", buses ({ leftAlone }), buses ({ leftAlone }), false },
        { "extra buses after stereo mains", buses ({ stereo, Set::create5point1(), disabled }), buses ({ stereo, mono }), true },
        { "extra buses after mono mains", buses ({ mono, stereo }), buses ({ mono, disabled }), true },
        { "extra buses cannot mend the mains", buses ({ mono, stereo }), buses ({ stereo, mono }), false },
    };

    QuorelLTCReaderAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST (BusLayouts, TheProcessorTakesOnlyAcceptedLayouts)
{
    QuorelLTCReaderAudioProcessor processor;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // setBusesLayout applies a supported layout, leaving one channel on each side.
    EXPECT_TRUE (processor.setBusesLayout (mono));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout mismatched;
    mismatched.inputBuses.add (Set::mono());
    mismatched.outputBuses.add (Set::stereo());
    // The mismatched layout is refused, and the mono layout set before stays in place.
    EXPECT_FALSE (processor.setBusesLayout (mismatched));
    // Disabling the input bus would leave a disabled main input, which the processor refuses as
    // well.
    EXPECT_FALSE (processor.getBus (true, 0)->enable (false));
    EXPECT_EQ (processor.getBusesLayout(), mono);
}
