#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The built module as a DAW meets it: found in its bundle folder and instantiated through JUCE's
    VST3 hosting, with its editor open in a top-level window that takes the size the plug-in asks for. */
class HostedPlugin
{
public:
    /** Loads the bundle and activates the plug-in; null with a reason when anything fails. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() { return *instance; }
    const juce::PluginDescription& getDescription() const { return description; }

    /** Opens the plug-in's editor in a window on the desktop; false when the plug-in gives none. */
    bool openEditor();

    /** What the plug-in's view answered when the host asked whether it can be resized. */
    bool isEditorResizable() const { return editor != nullptr && editor->isResizable(); }

    /** The X window that holds the editor, for an X-level screenshot; 0 before openEditor(). */
    unsigned long getWindowId() const;
    juce::Rectangle<int> getWindowBounds() const;

    /** Deactivates and reactivates the plug-in, as a host does when the transport or the device restarts.
        Call it only while no block is being processed. */
    void reactivate();

    /** Where the host's own window shows through, the plug-in has not drawn: this colour gives it away. */
    static inline const juce::Colour hostColour { 0xffff00ff };

private:
    class EditorWindow;

    HostedPlugin (const juce::PluginDescription&, std::unique_ptr<juce::AudioPluginInstance>, double, int);

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate;
    int blockSize;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;
};
