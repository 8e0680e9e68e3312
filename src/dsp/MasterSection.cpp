/*
 * Applies volume and balance to a mono or stereo block in place, then limits and clips it when
 * asked to. The gain ramps and the limiter's state carry over from one block to the next, so
 * prepare comes before the first process and blocks must arrive in order.
 */
#include "dsp/MasterSection.h"

void MasterSection::prepare (double sampleRate, int)
{
    gainL.reset (sampleRate, 0.015);
    gainR.reset (sampleRate, 0.015);
    startAtTarget = true;
    limiter.prepare (sampleRate, 0, 0.0, 60.0, -0.3);
    limiterWasOn = false;
}

void MasterSection::process (float* left, float* right, int numSamples, float volume, float pan, bool limiterOn) noexcept
{
    // A balance control: centre passes both channels at unity, one side lowers only the other.
    gainL.setTargetValue (right != nullptr ? juce::jmin (1.0f, 1.0f - pan) * volume : volume);
    // With pan 0.5 and volume 0.8, left heads for 0.5 * 0.8 = 0.4 and right, capped at 1, for 0.8.
    gainR.setTargetValue (right != nullptr ? juce::jmin (1.0f, 1.0f + pan) * volume : volume);

    if (startAtTarget)
    {
        gainL.setCurrentAndTargetValue (gainL.getTargetValue());
        gainR.setCurrentAndTargetValue (gainR.getTargetValue());
        startAtTarget = false;
    }

    if (gainL.isSmoothing() || gainR.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= gainL.getNextValue();
            // Taken for mono too: a right ramp left standing would keep isSmoothing true and the
            // block in this slower loop.
            const float g = gainR.getNextValue();
            if (right != nullptr)
                right[i] *= g;
        }
    }
    else
    {
        juce::FloatVectorOperations::multiply (left, gainL.getCurrentValue(), numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::multiply (right, gainR.getCurrentValue(), numSamples);
    }

    if (limiterOn)
    {
        // Switched on again, it starts from a gain of 1, not from the last reduction it made.
        if (! limiterWasOn)
            limiter.reset();
        limiter.process (left, right != nullptr ? right : left, numSamples);
        juce::FloatVectorOperations::clip (left, left, -1.0f, 1.0f, numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::clip (right, right, -1.0f, 1.0f, numSamples);
    }
    limiterWasOn = limiterOn;
}
