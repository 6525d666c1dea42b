#pragma once

#include <juce_graphics/juce_graphics.h>

/** Looks at a window as a person would: an X-level screenshot of what the X server shows
    (ImageMagick's import), and text read back from parts of it by OCR (tesseract). */
namespace ScreenReader
{
    /** Saves the window's pixels as a PNG and loads them back; an invalid image, with a reason, on failure. */
    juce::Image captureWindow (unsigned long windowId, const juce::File& png, juce::String& error);

    /** The text in one line of light text on a dark background, restricted to the given characters.
        The crop is scaled up and turned into dark text on white first, as OCR reads best. */
    juce::String readLine (const juce::Image& image, juce::Rectangle<int> area, const juce::String& allowedCharacters,
                           const juce::File& scratchFolder);
}
