// The barest plug-in that JUCE builds: every override empty, an editor of the reader's size with one
// label. Whatever it costs to load, create or tick is JUCE's share of the reader's figures.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class BarePluginEditor final : public juce::AudioProcessorEditor
    {
    public:
        explicit BarePluginEditor (juce::AudioProcessor& p) : AudioProcessorEditor (p)
        {
            setSize (460, 180);
            addAndMakeVisible (label);
        }

        void resized() override { label.setBounds (getLocalBounds()); }

    private:
        juce::Label label;
    };

    class BarePluginProcessor final : public juce::AudioProcessor
    {
    public:
        // The reader's buses, so that both pay JUCE the same for setting them up.
        BarePluginProcessor()
            : AudioProcessor (BusesProperties()
                                  .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
        }

        const juce::String getName() const override { return JucePlugin_Name; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return new BarePluginEditor (*this); }
        bool hasEditor() const override { return true; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BarePluginProcessor();
}
