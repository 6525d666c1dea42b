#include "PluginProcessor.h"

#include "FrameRates.h"
#include "../editor/PluginEditor.h"

#include <ltc.h>

#include <algorithm>
#include <cmath>

namespace
{
    // libltc turns each float into an 8-bit value without clamping, so a hot signal whose peaks
    // pass full scale would wrap around and decode nothing. NaN carries no signal at all.
    float clampForDecoder (float sample) noexcept
    {
        if (sample >= -1.0f && sample <= 1.0f)
            return sample;
        if (sample > 1.0f)
            return 1.0f;
        if (sample < -1.0f)
            return -1.0f;
        return 0.0f;
    }
}

QuorelLTCReaderAudioProcessor::QuorelLTCReaderAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

QuorelLTCReaderAudioProcessor::~QuorelLTCReaderAudioProcessor()
{
    // A host that destroys an active instance without deactivating it would otherwise leak it.
    if (decoder != nullptr)
        ltc_decoder_free (decoder);
}

const juce::String QuorelLTCReaderAudioProcessor::getName() const
{
    return "Quorel LTC Reader";
}

void QuorelLTCReaderAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate.store (sampleRate);
    samplePosition = 0;
    smoothedFrameLength = 0.0;
    lastFrameEnd = -1;
    levelEnvelope = 0.0;

    const auto estimate = FrameRates::decoderSamplesPerFrame (sampleRate);

    if (decoder != nullptr)
        ltc_decoder_free (decoder);

    decoder = ltc_decoder_create (estimate, frameQueueLength);

    // Frame end before position: a snapshot that sees the new position 0 can never pair it with a
    // frame end from the previous run, which would read as a lock.
    publishedFrameEnd.store (-1);
    publishedPosition.store (0);
}

void QuorelLTCReaderAudioProcessor::releaseResources()
{
    if (decoder != nullptr)
    {
        ltc_decoder_free (decoder);
        decoder = nullptr;
    }
}

void QuorelLTCReaderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto sampleRate = currentSampleRate.load();

    if (decoder != nullptr && numChannels > 0 && numSamples > 0)
        decode (buffer.getReadPointer (0), numSamples, sampleRate);

    if (numChannels > 0 && numSamples > 0)
        updateLevel (buffer, numSamples, sampleRate);

    samplePosition += numSamples;
    publishedPosition.store (samplePosition);

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels() && ch < numChannels; ++ch)
        if (! buffer.hasBeenCleared())
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), numSamples);
}

void QuorelLTCReaderAudioProcessor::decode (const float* samples, int numSamples, double sampleRate)
{
    // The decoder's queue silently overwrites itself when one write completes more frames than it
    // holds, so long blocks go in chunks, each read out before the next, each at its own position.
    float chunk[decoderChunkLength];
    LTCFrameExt frame {};

    for (int offset = 0; offset < numSamples; offset += decoderChunkLength)
    {
        const auto length = std::min (decoderChunkLength, numSamples - offset);
        std::transform (samples + offset, samples + offset + length, chunk, clampForDecoder);

        ltc_decoder_write_float (decoder, chunk, static_cast<size_t> (length), samplePosition + offset);

        while (ltc_decoder_read (decoder, &frame) != 0)
            handleFrame (frame, sampleRate);
    }
}

void QuorelLTCReaderAudioProcessor::handleFrame (const LTCFrameExt& frame, double sampleRate)
{
    SMPTETimecode time {};
    auto ltc = frame.ltc;
    ltc_frame_to_time (&time, &ltc, 0);

    // The timecode and flags go out before the frame end, so that a snapshot which sees this
    // frame's end never shows an older timecode with it.
    hours.store (time.hours);
    minutes.store (time.mins);
    seconds.store (time.secs);
    frames.store (time.frame);
    dropFrame.store (frame.ltc.dfbit != 0);
    reverse.store (frame.reverse != 0);

    // After more than a second without frames the old frame length says nothing about the new signal.
    if (lastFrameEnd >= 0 && frame.off_start - lastFrameEnd > FrameRates::toWholeSamples (sampleRate))
        smoothedFrameLength = 0.0;

    lastFrameEnd = frame.off_end;
    publishedFrameEnd.store (lastFrameEnd);

    updateFrameRate (frame, sampleRate);
}

void QuorelLTCReaderAudioProcessor::updateFrameRate (const LTCFrameExt& frame, double sampleRate)
{
    const auto rawLength = std::abs (static_cast<double> (frame.off_end - frame.off_start)) + 1.0;

    if (! (rawLength > 1.0))
        return;

    const auto length = smoothedFrameLength > 0.0
                            ? (rawLength - smoothedFrameLength) * 0.1 + smoothedFrameLength
                            : rawLength;
    smoothedFrameLength = length;

    // A sample rate that no host would send (negative, infinite, not a number) measures nothing.
    const auto measured = sampleRate / length;

    if (! (std::isfinite (measured) && measured >= 0.0))
        return;

    measuredFps.store (measured);
    nominalFps.store (FrameRates::recogniseNominal (measured, frame.ltc.dfbit != 0));
}

void QuorelLTCReaderAudioProcessor::updateLevel (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate)
{
    const auto peak = static_cast<double> (buffer.getMagnitude (0, 0, numSamples));

    // Silence leaves the meter where it was; so does a peak that is no number or infinite, which
    // would otherwise leave the meter stuck at "inf" until the next activation.
    if (! (peak > 1.0e-5 && std::isfinite (peak)))
        return;

    auto envelope = peak;

    if (peak < levelEnvelope)
    {
        auto release = std::exp (-static_cast<double> (numSamples) / (sampleRate * 0.3));

        if (! (release >= 0.0 && release <= 1.0))
            release = 0.0;

        envelope = peak + release * (levelEnvelope - peak);
    }

    levelEnvelope = envelope;
    levelDb.store (std::log10 (envelope) * 20.0);
}

double QuorelLTCReaderAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuorelLTCReaderAudioProcessor::acceptsMidi() const { return false; }
bool QuorelLTCReaderAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorelLTCReaderAudioProcessor::createEditor()
{
    return new QuorelLTCReaderAudioProcessorEditor (*this);
}

bool QuorelLTCReaderAudioProcessor::hasEditor() const { return true; }

int QuorelLTCReaderAudioProcessor::getNumPrograms() { return 1; }
int QuorelLTCReaderAudioProcessor::getCurrentProgram() { return 0; }
void QuorelLTCReaderAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorelLTCReaderAudioProcessor::getProgramName (int) { return {}; }
void QuorelLTCReaderAudioProcessor::changeProgramName (int, const juce::String&) {}

// Everything the reader knows comes from the signal, so there is nothing to save or restore.
void QuorelLTCReaderAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuorelLTCReaderAudioProcessor::setStateInformation (const void*, int) {}

bool QuorelLTCReaderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

TimecodeSnapshot QuorelLTCReaderAudioProcessor::getSnapshot() const
{
    TimecodeSnapshot snapshot;

    // Position first, then frame end: prepareToPlay() writes them the other way round.
    const auto position = publishedPosition.load();
    const auto frameEnd = publishedFrameEnd.load();

    if (frameEnd >= 0)
        snapshot.locked = position - frameEnd < FrameRates::lockWindowSamples (currentSampleRate.load());

    snapshot.hasSignal = frameEnd >= 0;
    snapshot.hours = hours.load();
    snapshot.minutes = minutes.load();
    snapshot.seconds = seconds.load();
    snapshot.frames = frames.load();
    snapshot.dropFrame = dropFrame.load();
    snapshot.reverse = reverse.load();
    snapshot.nominalFps = nominalFps.load();
    snapshot.measuredFps = measuredFps.load();
    snapshot.levelDb = levelDb.load();
    return snapshot;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorelLTCReaderAudioProcessor();
}
