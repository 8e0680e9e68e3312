#include "DrumPad.h"

#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float releaseEndLevel = 0.001f;
    constexpr float filterBypassCutoff = 19900.0f;
    constexpr float tailSilence = 1.0e-5f;            // -100 dBFS
    constexpr double tailSilenceSeconds = 0.1;        // longer than any delay line in juce::Reverb

    bool reverbIsActive (const DrumPad& pad)
    {
        return pad.reverbEnabled.load (std::memory_order_relaxed)
            && (pad.reverbSize.load (std::memory_order_relaxed) > 0.01f
                || pad.reverbDecay.load (std::memory_order_relaxed) > 0.01f);
    }
}

void DrumPad::stepEnvelope (float sr)
{
    int stage = envStage.load (std::memory_order_relaxed);
    float level = envLevel.load (std::memory_order_relaxed);

    switch (stage)
    {
        case Attack:
        {
            const float a = juce::jmax (sr * attack.load (std::memory_order_relaxed), 1.0f);
            level += 1.0f / a;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = Decay;
            }
            break;
        }
        case Decay:
        {
            const float s = sustain.load (std::memory_order_relaxed);
            const float d = juce::jmax (sr * decay.load (std::memory_order_relaxed), 1.0f);
            level -= (1.0f - s) / d;
            if (level <= s)
            {
                level = s;
                stage = Sustain;
            }
            break;
        }
        case Sustain:
            level = sustain.load (std::memory_order_relaxed);
            break;
        case Release:
        {
            const float r = juce::jmax (sr * release.load (std::memory_order_relaxed), 1.0f);
            level -= level / r;
            if (level < releaseEndLevel)
            {
                level = 0.0f;
                stage = Idle;
                playing.store (false, std::memory_order_relaxed);
            }
            break;
        }
        default:
            level = 0.0f;
            break;
    }

    envStage.store (stage, std::memory_order_relaxed);
    envLevel.store (juce::jlimit (0.0f, 1.0f, level), std::memory_order_relaxed);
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

    renderBuffer.clear (0, 0, numSamples);
    renderBuffer.clear (1, 0, numSamples);

    if (voiceActive)
    {
        const float sr = (float) sampleRate;
        const double step = std::pow (2.0, (double) pitch.load (std::memory_order_relaxed) / 12.0)
                          * (sample->sampleRate / sampleRate)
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

        const auto& source = sample->buffer;
        const int length = source.getNumSamples();
        const int channels = source.getNumChannels();
        const float* srcL = channels > 0 ? source.getReadPointer (0) : nullptr;
        const float* srcR = channels > 1 ? source.getReadPointer (1) : srcL;
        float* outL = renderBuffer.getWritePointer (0);
        float* outR = renderBuffer.getWritePointer (1);
        const float velocity = currentVelocity.load (std::memory_order_relaxed);
        double position = playPosition.load (std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            if (! playing.load (std::memory_order_relaxed))
                break;

            const auto idx = (juce::int64) position;

            if (idx >= length || srcL == nullptr)
            {
                if (oneShot.load (std::memory_order_relaxed))
                {
                    silenceVoice();
                    break;
                }
                envStage.store (Release, std::memory_order_relaxed);
                stepEnvelope (sr);
            }
            else
            {
                stepEnvelope (sr);
                const float g = velocity * volume.load (std::memory_order_relaxed)
                              * envLevel.load (std::memory_order_relaxed);
                const float frac = (float) (position - (double) idx);
                const auto i1 = (int) idx;
                const int i2 = juce::jmin (i1 + 1, length - 1);

                float xL = srcL[i1] + (srcL[i2] - srcL[i1]) * frac;
                float xR = srcR[i1] + (srcR[i2] - srcR[i1]) * frac;
                if (lowPassActive)
                {
                    xL = filterL.processSample (xL);
                    xR = filterR.processSample (xR);
                }
                outL[i] = xL * g * gainL;
                outR[i] = xR * g * gainR;
            }

            position += step;
        }

        playPosition.store (position, std::memory_order_relaxed);
    }

    applyEffects (renderBuffer, numSamples);

    const int targetChannels = target.getNumChannels();
    if (targetChannels > 0)
        target.addFrom (0, startSample, renderBuffer, 0, 0, numSamples);
    if (targetChannels > 1)
        target.addFrom (1, startSample, renderBuffer, 1, 0, numSamples);

    // A reverb keeps ringing after the dry sound ends: run the chain on silence until its output
    // has died away for a whole block, and for longer than the reverb's longest internal delay
    // (its first echo arrives tens of milliseconds after the sound), then stop as before.
    if (playing.load (std::memory_order_relaxed))
    {
        effectTailActive = false;
    }
    else if (voiceActive)
    {
        effectTailActive = reverbIsActive (*this);
        tailSilentSamples = 0;
    }
    else if (! reverbIsActive (*this))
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
