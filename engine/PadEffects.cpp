/*
 * Runs a pad's stereo block in place through distortion, EQ, compressor and reverb, in that order.
 * The predicates decide which stages run, and render() asks them too, to choose between its direct
 * path and the scratch buffer and to know whether a reverb tail may follow. Settings are atomics
 * read with relaxed order during each block, while the filters, compressor and reverb carry their
 * state from one block to the next.
 */
#include "DrumPad.h"

#include <cmath>

namespace
{
    void copyInto (juce::dsp::IIR::Filter<float>& left, juce::dsp::IIR::Filter<float>& right,
                   const std::array<float, 6>& values)
    {
        // Copying values into the existing coefficient objects keeps the filters' identity
        // and running state, and allocates nothing.
        *left.coefficients = values;
        *right.coefficients = values;
    }
}

bool DrumPad::distortionActive() const noexcept
{
    return distEnabled.load (std::memory_order_relaxed)
        && distDrive.load (std::memory_order_relaxed) > 0.001f
        && distMix.load (std::memory_order_relaxed) > 0.001f;
}

bool DrumPad::eqActive() const noexcept
{
    // The gains are in decibels, so a cut counts as much as a boost, and a band within 0.1 dB of
    // zero does not switch the EQ on.
    return eqEnabled.load (std::memory_order_relaxed)
        && (std::abs (eqLo.load (std::memory_order_relaxed)) > 0.1f
            || std::abs (eqMid.load (std::memory_order_relaxed)) > 0.1f
            || std::abs (eqHi.load (std::memory_order_relaxed)) > 0.1f);
}

bool DrumPad::reverbActive() const noexcept
{
    return reverbEnabled.load (std::memory_order_relaxed)
        && (reverbSize.load (std::memory_order_relaxed) > 0.01f
            || reverbDecay.load (std::memory_order_relaxed) > 0.01f);
}

bool DrumPad::anyEffectActive() const noexcept
{
    // The compressor counts by its switch alone, whatever its threshold and ratio.
    return distortionActive() || eqActive() || compEnabled.load (std::memory_order_relaxed) || reverbActive();
}

void DrumPad::applyEffects (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // 1. Distortion
    const float drive = distDrive.load (std::memory_order_relaxed);
    const float mix = distMix.load (std::memory_order_relaxed);
    if (distortionActive())
    {
        // A drive of 0.5 gives k = 11.
        const float k = drive * 20.0f + 1.0f;
        // Scales the curve so that an input of 1.0 still comes out at 1.0. k is above 1 here, so
        // the divisor is never zero.
        const float normaliser = 1.0f / std::tanh (k);
        for (auto* channel : { left, right })
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = channel[i];
                // With k = 11 and a mix of 0.5, an input of 0.1 becomes about 0.8 * 0.5 + 0.5 *
                // 0.1 = 0.45: quiet samples are raised far more than loud ones.
                channel[i] = std::tanh (k * x) * normaliser * mix + (1.0f - mix) * x;
            }
    }

    // 2. Three-band EQ
    const float lo = eqLo.load (std::memory_order_relaxed);
    const float mid = eqMid.load (std::memory_order_relaxed);
    const float hi = eqHi.load (std::memory_order_relaxed);
    if (eqActive())
    {
        using Arrays = juce::dsp::IIR::ArrayCoefficients<float>;
        copyInto (eqLowL, eqLowR, Arrays::makeLowShelf (sampleRate, 200.0f, 0.707f, juce::Decibels::decibelsToGain (lo)));
        copyInto (eqMidL, eqMidR, Arrays::makePeakFilter (sampleRate, 1000.0f, 1.0f, juce::Decibels::decibelsToGain (mid)));
        copyInto (eqHighL, eqHighR, Arrays::makeHighShelf (sampleRate, 5000.0f, 0.707f, juce::Decibels::decibelsToGain (hi)));

        for (int i = 0; i < numSamples; ++i)
        {
            // The bands run in series, low to high. Each channel has its own three filters because
            // each filter remembers its past samples.
            left[i] = eqHighL.processSample (eqMidL.processSample (eqLowL.processSample (left[i])));
            right[i] = eqHighR.processSample (eqMidR.processSample (eqLowR.processSample (right[i])));
        }
    }

    // 3. Compressor, with the smoothed gain-reduction reading for the effects panel
    const float meter = std::abs (compGainReduction.load());
    if (compEnabled.load (std::memory_order_relaxed))
    {
        const float threshold = compThreshold.load (std::memory_order_relaxed);
        const float ratio = compRatio.load (std::memory_order_relaxed);

        const float peak = juce::jmax (buffer.getMagnitude (0, 0, numSamples),
                                       buffer.getMagnitude (1, 0, numSamples));
        // The floor of -80 dB also covers silence, whose logarithm would be minus infinity.
        const float level = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -80.0f) : -80.0f;
        // This estimate from the block's peak feeds only the meter. A peak of -8 dB over a
        // threshold of -20 dB at ratio 4 reads 0.75 * 12 = 9 dB.
        const float gr = (level > threshold && ratio > 1.0f) ? (1.0f - 1.0f / ratio) * (level - threshold) : 0.0f;
        // Rises fast and falls slowly: from 0 towards 10 dB the first block shows 7, and from 10
        // towards 0 it shows 9.2. The steps are per block, so shorter blocks move the meter
        // faster.
        const float smoothed = gr > meter ? gr * 0.7f + meter * 0.3f : meter * 0.92f + gr * 0.08f;
        // Stored as a negative number, which is why the reading above takes the absolute value.
        compGainReduction.store (-smoothed);

        compressor.setThreshold (threshold);
        compressor.setRatio (juce::jmax (1.0f, ratio));
        compressor.setAttack (10.0f);
        compressor.setRelease (100.0f);

        for (int c = 0; c < 2; ++c)
        {
            float* data = c == 0 ? left : right;
            for (int i = 0; i < numSamples; ++i)
                data[i] = compressor.processSample (c, data[i]);
        }
    }
    else
    {
        // Lets the last reading fade by a tenth per block, which needs this function to be called
        // even when no effect is active.
        compGainReduction.store (-(meter * 0.9f));
    }

    // 4. Reverb
    const float size = reverbSize.load (std::memory_order_relaxed);
    const float decayAmount = reverbDecay.load (std::memory_order_relaxed);
    if (reverbActive())
    {
        juce::Reverb::Parameters params;
        params.roomSize = size;
        // More decay means less damping, so the high frequencies ring longer.
        params.damping = 1.0f - decayAmount;
        params.wetLevel = size * 0.5f;
        // juce::Reverb doubles its dry level internally; 0.5 lets the dry signal through at
        // unity, so switching the reverb on adds the wet signal without making the pad louder.
        params.dryLevel = 0.5f;
        params.width = 1.0f;
        params.freezeMode = 0.0f;
        reverb.setParameters (params);

        float* channels[] = { left, right };
        // The block only refers to the two channel pointers, so the reverb writes straight into
        // the buffer.
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}
