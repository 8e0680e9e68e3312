#include "dsp/PadVoice.h"
#include "dsp/SincInterpolator.h"

#include <cmath>

namespace
{
    constexpr float releaseEndLevel = 0.001f;
}

bool PadVoice::Envelope::step (const Block& b) noexcept
{
    switch (stage)
    {
        case attacking:
            level += b.attackStep;
            if (level >= 1.0f) { level = 1.0f; stage = decaying; }
            return true;
        case decaying:
            level = juce::jmax (level - b.decayStep, b.sustainLevel);
            if (level <= b.sustainLevel) stage = sustaining;
            return true;
        case sustaining:
        {
            // The held level follows a moving sustain setting at a bounded rate: no jump.
            const float difference = b.sustainLevel - level;
            level = std::abs (difference) <= b.sustainSlew ? b.sustainLevel
                                                           : level + std::copysign (b.sustainSlew, difference);
            return true;
        }
        case releasing:
            level -= level * b.releaseFactor;
            if (level < releaseEndLevel) { level = 0.0f; stage = idle; return false; }
            return true;
        default:
            level = 0.0f;
            return false;
    }
}

void PadVoice::start (const LayerSample* newSample, float newGain, double newStepScale,
                      float trimStart, float trimEnd, bool reverse, std::uint64_t newOrder) noexcept
{
    const int frames = newSample != nullptr ? newSample->getNumFrames() : 0;
    if (frames <= 0 || newSample->getNumChannels() <= 0)
    {
        active = false;
        return;
    }

    const int first = juce::jlimit (0, frames - 1, (int) std::lround ((double) trimStart * frames));
    const int last = juce::jlimit (first + 1, frames, (int) std::lround ((double) trimEnd * frames));

    sample = newSample;
    firstFrame = first;
    length = (double) (last - first);
    position = 0.0;
    stepScale = newStepScale;
    gain = newGain;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fading = false;
    reversed = reverse;
    order = newOrder;
    env.stage = attacking;
    env.level = 0.0f;
    active = true;
}

void PadVoice::release() noexcept
{
    if (active && env.stage != idle)
        env.stage = releasing;
}

void PadVoice::fadeOut (int samples) noexcept
{
    if (! active || fading)
        return;
    fading = true;
    fadeStep = fadeGain / (float) juce::jmax (1, samples);
}

int PadVoice::render (const Block& b, float* mono, float* left, float* right, int count) noexcept
{
    if (! active)
        return 0;

    const auto& source = *sample;
    const bool packed = source.precision != SamplePrecision::float32;
    const int frames = source.getNumFrames();
    const bool stereo = source.getNumChannels() > 1;
    const float* srcL = packed ? nullptr : source.buffer.getReadPointer (0);
    const float* srcR = packed ? nullptr : (stereo ? source.buffer.getReadPointer (1) : srcL);
    float* outL = stereo ? left : mono;
    float* outR = right;
    const double step = stepScale * b.pitchRatio;
    const auto& sinc = SincInterpolator::shared();
    const int table = SincInterpolator::tableForStep (step);

    // Packed frames are converted as they are read, a window at a time, into the stack: the
    // chunk is then bounded so that the frames its kernel touches fit the window.
    constexpr int chunk = 64;
    const int taps = packed ? sinc.tapsOfTable (table) : 0;
    const int packedChunk = packed ? (int) juce::jlimit (1.0, (double) chunk, std::floor ((double) (windowFrames - taps - 4) / juce::jmax (step, 1.0)) + 1.0)
                                   : chunk;
    float windowL[windowFrames], windowR[windowFrames];

    int i = 0;
    while (i < count)
    {
        // The common case: a held level, forward, at the sample's own rate, on a whole frame.
        // The stretch up to the block's or the sample's end is then a scaled copy: exactly the
        // values the loop below would compute one by one.
        if (! reversed && ! fading && step == 1.0 && env.stage == sustaining && env.level == b.sustainLevel
            && position == std::floor (position) && position < length)
        {
            const int startFrame = firstFrame + (int) position;
            const int n = juce::jmin (count - i, (int) (length - position));
            const float g = gain * env.level;
            if (packed)
            {
                for (int done = 0; done < n;)
                {
                    const int m = juce::jmin (n - done, windowFrames);
                    source.readFloat (0, startFrame + done, windowL, m);
                    juce::FloatVectorOperations::addWithMultiply (outL + i + done, windowL, g, m);
                    if (stereo)
                    {
                        source.readFloat (1, startFrame + done, windowR, m);
                        juce::FloatVectorOperations::addWithMultiply (outR + i + done, windowR, g, m);
                    }
                    done += m;
                }
            }
            else
            {
                juce::FloatVectorOperations::addWithMultiply (outL + i, srcL + startFrame, g, n);
                if (stereo)
                    juce::FloatVectorOperations::addWithMultiply (outR + i, srcR + startFrame, g, n);
            }
            position += (double) n;
            i += n;
            continue;
        }

        // Anything else is read through the interpolator a chunk at a time: the positions and
        // gains are stepped here exactly as a frame-by-frame loop would step them, so the
        // chunk's length never changes the result (renders agree at every block size).
        double at[chunk];
        float gains[chunk];
        int n = 0;
        bool ended = false;
        const bool copyPossible = ! reversed && step == 1.0;
        const int limit = packed ? packedChunk : chunk;
        while (n < limit && i + n < count)
        {
            if (position >= length || ! env.step (b))
            {
                ended = true;
                break;
            }
            float g = gain * env.level;
            if (fading)
            {
                fadeGain -= fadeStep;
                if (fadeGain <= 0.0f)
                {
                    ended = true;
                    break;
                }
                g *= fadeGain;
            }
            at[n] = reversed ? (double) firstFrame + length - 1.0 - position
                             : (double) firstFrame + position;
            gains[n] = g;
            position += step;
            ++n;

            // The held stretch starts: hand over to the copy above.
            if (copyPossible && ! fading && env.stage == sustaining && env.level == b.sustainLevel
                && position == std::floor (position))
                break;
        }

        // Band-limited reading: the kernel's cut-off follows the step, so a pitched-up sample
        // does not fold its top octaves back into the audible band.
        float valuesL[chunk], valuesR[chunk];
        if (packed && n > 0)
        {
            // The frames every tap of the chunk touches, converted; positions move by a whole
            // number of frames, so each read's phase is exactly the one of the whole sample.
            const double lowest = juce::jmin (at[0], at[n - 1]), highest = juce::jmax (at[0], at[n - 1]);
            const int from = juce::jlimit (0, frames, (int) std::floor (lowest) - taps / 2);
            const int to = juce::jlimit (from, frames, (int) std::floor (highest) + taps / 2 + 2);
            source.readFloat (0, from, windowL, to - from);
            if (stereo)
                source.readFloat (1, from, windowR, to - from);
            for (int k = 0; k < n; ++k)
                at[k] -= (double) from;
            sinc.readStereoAt (windowL, stereo ? windowR : windowL, to - from, at, table, valuesL, valuesR, n);
        }
        else
        {
            sinc.readStereoAt (srcL, srcR, frames, at, table, valuesL, valuesR, n);
        }
        if (stereo)
            for (int k = 0; k < n; ++k)
            {
                outL[i + k] += valuesL[k] * gains[k];
                outR[i + k] += valuesR[k] * gains[k];
            }
        else
            for (int k = 0; k < n; ++k)
                outL[i + k] += valuesL[k] * gains[k];
        i += n;

        if (ended)
        {
            active = false;
            sample = nullptr;
            return i;
        }
    }
    return count;
}
