/*
 * Runs external programs as child processes to turn a window into an image and part of that image
 * into text. captureWindow has ImageMagick's import write the window, named by its X id, to a PNG
 * file and then loads that file back. readLine crops the image, recolours the crop to dark text on
 * white at four times its size, and writes it to a fresh file in the scratch folder. It then hands
 * that file to tesseract, reading a single line limited to the allowed characters. Both go through
 * runChild, which reports failure only through its error argument, so callers test that text to
 * learn whether the output can be used.
 */
#include "ScreenReader.h"

namespace
{
    // Capturing and reading are quick; a child that takes this long is stuck, not slow.
    constexpr int childTimeoutMs = 30000;

    // The child's standard output is read in full first, and only then is its exit awaited, for at
    // most childTimeoutMs.
    juce::String runChild (const juce::StringArray& command, juce::String& error)
    {
        juce::ChildProcess child;

        if (! child.start (command, juce::ChildProcess::wantStdOut))
        {
            error = "cannot start " + command[0];
            return {};
        }

        const auto output = child.readAllProcessOutput();

        if (! child.waitForProcessToFinish (childTimeoutMs))
        {
            // A child still running after the timeout is killed, and the output gathered so far is
            // dropped.
            child.kill();
            error = command[0] + " did not finish";
            return {};
        }

        // A non-zero exit sets error but still returns whatever the child wrote, so callers must
        // check error rather than the returned text.
        if (child.getExitCode() != 0)
            error = command[0] + " exited with " + juce::String (child.getExitCode());

        return output;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // FileOutputStream writes after any content already in the file, so the old file is
        // removed first; without this the new PNG would follow stale bytes.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Dark text on white, scaled up: the brightest pixel of the crop becomes black, the background white. */
    juce::Image preparedForOcr (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Four times the crop plus a white margin of 16 pixels on each side: a 100x20 crop becomes
        // 432x112.
        constexpr int scale = 4;
        constexpr int border = 16;
        const auto crop = image.getClippedImage (area);

        auto brightness = [] (juce::Colour c) { return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()); };

        // The top-left pixel of the crop is taken as the background level; brightness is the
        // largest of the three channels.
        const auto background = brightness (crop.getPixelAt (0, 0));
        // Starting one above the background keeps the divisor below at least 1, even for a crop of
        // one uniform colour.
        int brightest = background + 1;
        for (int y = 0; y < crop.getHeight(); ++y)
            for (int x = 0; x < crop.getWidth(); ++x)
                brightest = juce::jmax (brightest, static_cast<int> (brightness (crop.getPixelAt (x, y))));

        juce::Image inverted (juce::Image::RGB, crop.getWidth(), crop.getHeight(), true);
        for (int y = 0; y < crop.getHeight(); ++y)
            for (int x = 0; x < crop.getWidth(); ++x)
            {
                // Levels are stretched between background and brightest and clamped: with
                // background 20 and brightest 220, a pixel of 120 gives 0.5 and so mid grey, and
                // anything at or below 20 turns white.
                const auto level = juce::jlimit (0.0f, 1.0f, static_cast<float> (brightness (crop.getPixelAt (x, y)) - background)
                                                                / static_cast<float> (brightest - background));
                inverted.setPixelAt (x, y, juce::Colour::greyLevel (1.0f - level));
            }

        juce::Image scaled (juce::Image::RGB, crop.getWidth() * scale + 2 * border, crop.getHeight() * scale + 2 * border, true);
        juce::Graphics g (scaled);
        g.fillAll (juce::Colours::white);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (inverted, border, border, crop.getWidth() * scale, crop.getHeight() * scale,
                     0, 0, crop.getWidth(), crop.getHeight());
        return scaled;
    }
}

namespace ScreenReader
{
    juce::Image captureWindow (unsigned long windowId, const juce::File& png, juce::String& error)
    {
        // Deleting first means a PNG left by an earlier capture cannot be loaded if import writes
        // nothing this time.
        png.deleteFile();
        // The X id goes to import in hexadecimal with a 0x prefix; the PNG24: prefix makes import
        // write 24-bit RGB PNG.
        runChild ({ "import", "-silent", "-window", "0x" + juce::String::toHexString (static_cast<juce::int64> (windowId)),
                    "PNG24:" + png.getFullPathName() }, error);

        // Only the error text matters here, because import's standard output is not used.
        if (error.isNotEmpty())
            return {};

        auto image = juce::ImageFileFormat::loadFrom (png);
        if (! image.isValid())
            error = "import wrote no readable image";
        return image;
    }

    juce::String readLine (const juce::Image& image, juce::Rectangle<int> area, const juce::String& allowedCharacters,
                           const juce::File& scratchFolder)
    {
        // A name not yet taken in the scratch folder, so repeated reads never overwrite each
        // other's input.
        const auto input = scratchFolder.getNonexistentChildFile ("ocr", ".png");

        if (! writePng (preparedForOcr (image, area), input))
            return "<cannot write " + input.getFullPathName() + ">";

        juce::String error;
        // Output base "stdout" makes tesseract print the text instead of writing a file, and page
        // segmentation mode 7 treats the image as a single line.
        const auto text = runChild ({ "tesseract", input.getFullPathName(), "stdout", "--psm", "7",
                                      "-c", "tessedit_char_whitelist=" + allowedCharacters }, error);
        // The input file is removed whether or not tesseract succeeded.
        input.deleteFile();

        // A failure comes back as text in angle brackets, so an expectation on the reading shows
        // the reason.
        return error.isEmpty() ? text.trim() : "<" + error + ">";
    }
}
