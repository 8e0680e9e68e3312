#include "DrumPad.h"

#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float releaseEndLevel = 0.001f;
    constexpr float filterBypassCutoff = 19900.0f;
    constexpr float tailSilence = 1.0e-5f;            // -100 dBFS
    constexpr double tailSilenceSeconds = 0.1;        // longer than any delay line in juce::Reverb

}

namespace
{
    /** The envelope of one voice for the length of a block, in registers. The settings are read
        once per block: the panels change them at most once per editor tick. */
    struct Envelope
    {
        int stage;
        float level;
        float attackStep, decayStep, sustain, releaseFactor;

        /** One step; false once the release has ended (the voice is over). */
        bool step() noexcept
        {
            switch (stage)
            {
                case DrumPad::Attack:
                    level += attackStep;
                    if (level >= 1.0f) { level = 1.0f; stage = DrumPad::Decay; }
                    return true;
                case DrumPad::Decay:
                    level -= decayStep;
                    if (level <= sustain) { level = sustain; stage = DrumPad::Sustain; }
                    return true;
                case DrumPad::Sustain:
                    level = sustain;
                    return true;
                case DrumPad::Release:
                    level -= level * releaseFactor;
                    if (level < releaseEndLevel) { level = 0.0f; stage = DrumPad::Idle; return false; }
                    return true;
                default:
                    level = 0.0f;
                    return true;
            }
        }
    };

    template <bool filtered, bool accumulate>
    int renderSamples (float* outL, float* outR, const float* srcL, const float* srcR, int length, int numSamples,
                       double& position, double step, Envelope& env, bool oneShot, float gainBase, float gainL, float gainR,
                       juce::dsp::IIR::Filter<float>& filterL, juce::dsp::IIR::Filter<float>& filterR, bool& playing)
    {
        int i = 0;
        for (; i < numSamples && playing; ++i)
        {
            // The common case: a held level and a sample at the device rate, unfiltered. The
            // read position stays whole, so the stretch up to the block's or the sample's end is
            // a scaled copy, exactly what the loop below would compute sample by sample.
            if constexpr (! filtered)
            {
                if (env.stage == DrumPad::Sustain && step == 1.0 && position == std::floor (position) && position < (double) length)
                {
                    const auto start = (int) position;
                    const int count = juce::jmin (numSamples - i, length - start);
                    const float g = gainBase * env.sustain;
                    env.level = env.sustain;
                    if constexpr (accumulate)
                    {
                        juce::FloatVectorOperations::addWithMultiply (outL + i, srcL + start, g * gainL, count);
                        juce::FloatVectorOperations::addWithMultiply (outR + i, srcR + start, g * gainR, count);
                    }
                    else
                    {
                        juce::FloatVectorOperations::copyWithMultiply (outL + i, srcL + start, g * gainL, count);
                        juce::FloatVectorOperations::copyWithMultiply (outR + i, srcR + start, g * gainR, count);
                    }
                    position += (double) count;
                    i += count;
                    if (i >= numSamples)
                        break;
                }
            }

            const auto idx = (juce::int64) position;
            if (idx >= length)
            {
                if (oneShot)
                {
                    playing = false;
                    break;
                }
                env.stage = DrumPad::Release;
                playing = env.step();
                if constexpr (! accumulate)
                {
                    outL[i] = 0.0f;
                    outR[i] = 0.0f;
                }
            }
            else
            {
                playing = env.step();
                const float g = gainBase * env.level;
                const auto i1 = (int) idx;
                const int i2 = juce::jmin (i1 + 1, length - 1);
                const auto frac = (float) (position - (double) idx);
                float xL = srcL[i1] + (srcL[i2] - srcL[i1]) * frac;
                float xR = srcR[i1] + (srcR[i2] - srcR[i1]) * frac;
                if constexpr (filtered)
                {
                    xL = filterL.processSample (xL);
                    xR = filterR.processSample (xR);
                }
                if constexpr (accumulate)
                {
                    outL[i] += xL * g * gainL;
                    outR[i] += xR * g * gainR;
                }
                else
                {
                    outL[i] = xL * g * gainL;
                    outR[i] = xR * g * gainR;
                }
            }
            position += step;
        }
        return i;
    }
}

void DrumPad::renderVoice (const LayerSample& sample, int numSamples, float* outL, float* outR, bool accumulate)
{
    const float sr = (float) sampleRate;
    const double step = std::pow (2.0, (double) pitch.load (std::memory_order_relaxed) / 12.0)
                      * (sample.sampleRate / sampleRate)
                      * masterTuneRatio;

    const float theta = (pan.load (std::memory_order_relaxed) + 1.0f) * 0.5f * halfPi;
    const float gainL = std::cos (theta);
    const float gainR = std::sin (theta);

    const float cutoff = filterCutoff.load (std::memory_order_relaxed);
    if (std::abs (cutoff - lastCutoff) > 1.0f)
    {
        const float f = cutoff < 20.0f ? 20.0f : juce::jmin (cutoff, (float) (0.49 * sampleRate));
        const auto values = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (
            sampleRate, f, filterReso.load (std::memory_order_relaxed));
        *filterL.coefficients = values;
        *filterR.coefficients = values;
        lastCutoff = cutoff;
    }
    const bool lowPassActive = cutoff < filterBypassCutoff;

    const float sustainLevel = sustain.load (std::memory_order_relaxed);
    Envelope env { envStage.load (std::memory_order_relaxed), envLevel.load (std::memory_order_relaxed),
                   1.0f / juce::jmax (sr * attack.load (std::memory_order_relaxed), 1.0f),
                   (1.0f - sustainLevel) / juce::jmax (sr * decay.load (std::memory_order_relaxed), 1.0f),
                   sustainLevel,
                   1.0f / juce::jmax (sr * release.load (std::memory_order_relaxed), 1.0f) };

    const auto& source = sample.buffer;
    const int length = source.getNumSamples();
    const int channels = source.getNumChannels();
    const float* srcL = source.getReadPointer (0);
    const float* srcR = channels > 1 ? source.getReadPointer (1) : srcL;
    const float gainBase = currentVelocity.load (std::memory_order_relaxed) * volume.load (std::memory_order_relaxed);
    const bool isOneShot = oneShot.load (std::memory_order_relaxed);
    double position = playPosition.load (std::memory_order_relaxed);
    bool stillPlaying = true;

    const auto run = [&] (auto filtered, auto accumulating)
    {
        return renderSamples<decltype (filtered)::value, decltype (accumulating)::value> (
            outL, outR, srcL, srcR, length, numSamples, position, step, env, isOneShot, gainBase, gainL, gainR,
            filterL, filterR, stillPlaying);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const int rendered = lowPassActive ? (accumulate ? run (Yes{}, Yes{}) : run (Yes{}, No{}))
                                       : (accumulate ? run (No{}, Yes{}) : run (No{}, No{}));

    // The rest of the block stays silent once the voice has ended.
    if (rendered < numSamples && ! accumulate)
    {
        juce::FloatVectorOperations::clear (outL + rendered, numSamples - rendered);
        juce::FloatVectorOperations::clear (outR + rendered, numSamples - rendered);
    }

    playPosition.store (position, std::memory_order_relaxed);
    if (! stillPlaying && env.stage != Idle)
    {
        // A one-shot sample reached its end: the sound stops there, without a release.
        silenceVoice();
        return;
    }
    envStage.store (env.stage, std::memory_order_relaxed);
    envLevel.store (juce::jlimit (0.0f, 1.0f, env.level), std::memory_order_relaxed);
    if (! stillPlaying)
        playing.store (false, std::memory_order_relaxed);   // the release has run out
}

void DrumPad::render (juce::AudioBuffer<float>& target, int startSample, int numSamples)
{
    syncLayers();

    auto* sample = currentSample.load (std::memory_order_relaxed);
    const bool voiceActive = playing.load (std::memory_order_relaxed) && sample != nullptr;

    if ((! voiceActive && ! effectTailActive) || numSamples <= 0)
        return;

    // The only allocation on the audio path: a host block longer than the prepared size.
    if (renderBuffer.getNumSamples() < numSamples || renderBuffer.getNumChannels() < 2)
        renderBuffer.setSize (2, juce::jmax (numSamples, renderBuffer.getNumSamples()), false, false, true);

    const int targetChannels = target.getNumChannels();

    // With the whole effect chain inactive the voice adds itself straight into the output,
    // saving a pass over a scratch buffer; the chain then only lets its meter fall.
    if (voiceActive && ! effectTailActive && targetChannels >= 2 && ! anyEffectActive())
    {
        renderVoice (*sample, numSamples, target.getWritePointer (0, startSample), target.getWritePointer (1, startSample), true);
        applyEffects (renderBuffer, numSamples);
    }
    else
    {
        if (voiceActive)
            renderVoice (*sample, numSamples, renderBuffer.getWritePointer (0), renderBuffer.getWritePointer (1), false);
        else
        {
            renderBuffer.clear (0, 0, numSamples);
            renderBuffer.clear (1, 0, numSamples);
        }

        applyEffects (renderBuffer, numSamples);

        if (targetChannels > 0)
            target.addFrom (0, startSample, renderBuffer, 0, 0, numSamples);
        if (targetChannels > 1)
            target.addFrom (1, startSample, renderBuffer, 1, 0, numSamples);
    }

    // A reverb keeps ringing after the dry sound ends: run the chain on silence until its output
    // has died away for a whole block, and for longer than the reverb's longest internal delay
    // (its first echo arrives tens of milliseconds after the sound), then stop as before.
    if (playing.load (std::memory_order_relaxed))
    {
        effectTailActive = false;
    }
    else if (voiceActive)
    {
        effectTailActive = reverbActive();
        tailSilentSamples = 0;
    }
    else if (! reverbActive())
    {
        effectTailActive = false;
    }
    else
    {
        const float level = juce::jmax (renderBuffer.getMagnitude (0, 0, numSamples),
                                        renderBuffer.getMagnitude (1, 0, numSamples));
        tailSilentSamples = level < tailSilence ? tailSilentSamples + numSamples : 0;
        const int window = juce::jmax (numSamples, (int) (tailSilenceSeconds * sampleRate));
        effectTailActive = tailSilentSamples < window;
    }
}
