#include "DrumPad.h"

namespace
{
    // A second-order pass-through, so that the filters never change order (and never reset
    // themselves) when real coefficients are copied in later.
    juce::dsp::IIR::Coefficients<float>::Ptr makePassThrough()
    {
        return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }
}

DrumPad::DrumPad()
{
    for (auto* f : { &filterL, &filterR, &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR })
    {
        f->coefficients = makePassThrough();
        f->reset();
    }
    audioLayers = exchange.acquire();
    audioGeneration = audioLayers->generation;
}

void DrumPad::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;

    if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != blockSize)
        renderBuffer.setSize (2, blockSize);

    filterL.reset();
    filterR.reset();
    lastCutoff = filterCutoff.load (std::memory_order_relaxed);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
    compressor.prepare (spec);
    compressor.reset();
    reverb.prepare (spec);
    reverb.reset();

    for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR })
        f->reset();

    effectTailActive = false;
    commands.clear();
}

void DrumPad::silenceVoice()
{
    playing.store (false, std::memory_order_relaxed);
    currentSample.store (nullptr, std::memory_order_relaxed);
    envStage.store (Idle, std::memory_order_relaxed);
    envLevel.store (0.0f, std::memory_order_relaxed);
}

void DrumPad::stop()
{
    silenceVoice();
}

void DrumPad::syncLayers()
{
    auto* newest = exchange.acquire();
    if (newest->generation == audioGeneration)
        return;

    // A completed load leaves the voice stopped: the old variation may be retired already.
    audioLayers = newest;
    audioGeneration = newest->generation;
    silenceVoice();
    playPosition.store (0.0, std::memory_order_relaxed);
}

void DrumPad::beginBlock()
{
    syncLayers();
    commands.drain ([this] (const PadCommandQueue::Command& c)
    {
        if (c.type == PadCommandQueue::Command::Type::trigger)
            trigger (c.velocity);
        else
            noteOff();
    });
}

void DrumPad::requestTrigger (float velocity)
{
    commands.push ({ PadCommandQueue::Command::Type::trigger, velocity });
}

void DrumPad::requestNoteOff()
{
    commands.push ({ PadCommandQueue::Command::Type::noteOff, 1.0f });
}

SampleLayer* DrumPad::findLayerForVelocity (float v) const
{
    const auto& layers = audioLayers->layers;

    for (auto* layer : layers)
        if (layer->velocityLow <= v && v <= layer->velocityHigh)
            return layer;

    SampleLayer* best = nullptr;
    float bestDistance = 2.0f;
    for (auto* layer : layers)
    {
        const float distance = std::abs (v - (layer->velocityLow + layer->velocityHigh) * 0.5f);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = layer;
        }
    }
    return best;
}

void DrumPad::trigger (float velocity)
{
    syncLayers();
    auto* layer = findLayerForVelocity (velocity);
    if (layer == nullptr || layer->samples.isEmpty())
        return;

    const int k = layer->samples.size();
    const int index = juce::jlimit (0, k - 1, layer->roundRobinIndex.load (std::memory_order_relaxed) % k);
    layer->roundRobinIndex.store ((index + 1) % k, std::memory_order_relaxed);

    currentSample.store (layer->samples.getUnchecked (index), std::memory_order_relaxed);
    currentVelocity.store (velocity, std::memory_order_relaxed);
    playPosition.store (0.0, std::memory_order_relaxed);
    envStage.store (Attack, std::memory_order_relaxed);
    envLevel.store (0.0f, std::memory_order_relaxed);
    playing.store (true, std::memory_order_relaxed);
}

void DrumPad::noteOff()
{
    if (playing.load (std::memory_order_relaxed))
        envStage.store (Release, std::memory_order_relaxed);
}

void DrumPad::installLayers (std::unique_ptr<LayerSet> newLayers, const juce::File& newSamplePath)
{
    exchange.publish (std::move (newLayers));
    samplePath = newSamplePath;
    // The audio thread stops the voice when it picks the new set up (before it can touch the
    // old one again); say so at once as well, so the pad reads as stopped straight away.
    playing.store (false, std::memory_order_relaxed);
    currentSample.store (nullptr, std::memory_order_relaxed);
}

bool DrumPad::hasSample() const
{
    for (auto* layer : exchange.published().layers)
        if (! layer->samples.isEmpty())
            return true;
    return false;
}

const juce::AudioBuffer<float>& DrumPad::getDisplayBuffer() const
{
    const auto& set = exchange.published();

    // The audio thread's current variation is only trusted when it belongs to the set the
    // message thread still owns; anything else may be retired already.
    if (auto* playingNow = currentSample.load (std::memory_order_relaxed))
        if (set.contains (playingNow))
            return playingNow->buffer;

    for (auto* layer : set.layers)
        if (! layer->samples.isEmpty())
            return layer->samples.getFirst()->buffer;

    return emptyBuffer;
}
