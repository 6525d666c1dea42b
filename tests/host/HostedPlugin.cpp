#include "HostedPlugin.h"

/** A bare top-level window, without a title bar, that is always exactly as large as the editor in it. */
class HostedPlugin::EditorWindow final : public juce::Component
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editorToShow) : editor (editorToShow)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setBounds (0, 0, editor.getWidth(), editor.getHeight());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~EditorWindow() override { removeChildComponent (&editor); }

    void paint (juce::Graphics& g) override { g.fillAll (hostColour); }

    // The plug-in's view asks for its size once it is attached; the window follows, as a DAW's does.
    void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }

private:
    juce::AudioProcessorEditor& editor;
};

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.size() != 1)
    {
        error = "the bundle offers " + juce::String (types.size()) + " plug-ins, not one: " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (*types[0], std::move (instance), sampleRate, blockSize));
}

HostedPlugin::HostedPlugin (const juce::PluginDescription& desc, std::unique_ptr<juce::AudioPluginInstance> plugin,
                            double rate, int block)
    : description (desc), instance (std::move (plugin)), sampleRate (rate), blockSize (block)
{
    instance->enableAllBuses();
    instance->prepareToPlay (sampleRate, blockSize);
}

HostedPlugin::~HostedPlugin()
{
    // The window goes first, then the editor, then the plug-in: the order in which a DAW closes them.
    window.reset();
    editor.reset();
    instance->releaseResources();
    instance.reset();
}

bool HostedPlugin::openEditor()
{
    editor.reset (instance->createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    window = std::make_unique<EditorWindow> (*editor);
    return true;
}

unsigned long HostedPlugin::getWindowId() const
{
    return window != nullptr ? static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (window->getWindowHandle()))
                             : 0;
}

juce::Rectangle<int> HostedPlugin::getWindowBounds() const
{
    return window != nullptr ? window->getBounds() : juce::Rectangle<int>();
}

void HostedPlugin::reactivate()
{
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
}
