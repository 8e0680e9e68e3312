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

bool PadVoice::nextGain (const Block& b, float& g) noexcept
{
    if (! env.step (b))
        return false;
    g = gain * env.level;
    if (fading)
    {
        fadeGain -= fadeStep;
        if (fadeGain <= 0.0f)
            return false;
        g *= fadeGain;
    }
    return true;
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
            float g = 0.0f;
            if (position >= length || ! nextGain (b, g))
            {
                ended = true;
                break;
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

void PadVoice::startStreams (int count, float newGain, float trimStart, float trimEnd, bool reverse,
                             std::uint64_t newOrder) noexcept
{
    numStreams = 0;
    if (streams == nullptr)
    {
        active = false;
        return;
    }

    int kept = 0;
    for (int k = 0; k < juce::jmin (count, maxStreams); ++k)
    {
        auto s = streams[k];
        const int frames = s.sample != nullptr ? s.sample->getNumFrames() : 0;
        if (frames <= 0 || s.channel0 < 0 || s.channel0 >= s.sample->getNumChannels() || s.channel1 >= s.sample->getNumChannels())
            continue;
        const int first = juce::jlimit (0, frames - 1, (int) std::lround ((double) trimStart * frames));
        const int last = juce::jlimit (first + 1, frames, (int) std::lround ((double) trimEnd * frames));
        s.firstFrame = first;
        s.length = (double) (last - first);
        s.position = 0.0;
        s.live = true;
        streams[kept++] = s;
    }
    if (kept == 0)
    {
        active = false;
        return;
    }

    numStreams = kept;
    sample = streams[0].sample;
    firstFrame = streams[0].firstFrame;
    length = streams[0].length;
    position = 0.0;
    stepScale = streams[0].stepScale;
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

int PadVoice::render (const Block& b, float* mono, float* left, float* right, float* const* mics, int count) noexcept
{
    if (numStreams > 0)
        return renderStreams (b, mono, left, right, mics, count);
    return render (b, mono, left, right, count);
}

namespace
{
    /** n frames of one stream's channels at the given positions (in the sample's frames),
        band-limited; a packed sample is converted a window at a time, the positions moved by
        whole frames into it so that every read's phase is the one of the whole sample. */
    void readStreamAt (const LayerSample& source, int channel0, int channel1, double* at, int n, int table,
                       float* valuesL, float* valuesR) noexcept
    {
        const auto& sinc = SincInterpolator::shared();
        const int frames = source.getNumFrames();
        if (source.precision == SamplePrecision::float32)
        {
            const float* l = source.buffer.getReadPointer (channel0);
            const float* r = channel1 >= 0 ? source.buffer.getReadPointer (channel1) : l;
            sinc.readStereoAt (l, r, frames, at, table, valuesL, valuesR, n);
            return;
        }

        constexpr int window = 1024;
        float windowL[window], windowR[window];
        const int taps = sinc.tapsOfTable (table);
        for (int k = 0; k < n;)
        {
            // As many reads as the window holds the taps of (at least one).
            int m = 1;
            double lowest = at[k], highest = at[k];
            while (k + m < n)
            {
                const double lo = juce::jmin (lowest, at[k + m]), hi = juce::jmax (highest, at[k + m]);
                if (hi - lo + (double) taps + 4.0 > (double) window)
                    break;
                lowest = lo;
                highest = hi;
                ++m;
            }
            const int from = juce::jlimit (0, frames, (int) std::floor (lowest) - taps / 2);
            const int to = juce::jlimit (from, frames, (int) std::floor (highest) + taps / 2 + 2);
            source.readFloat (channel0, from, windowL, to - from);
            if (channel1 >= 0)
                source.readFloat (channel1, from, windowR, to - from);
            for (int j = k; j < k + m; ++j)
                at[j] -= (double) from;
            sinc.readStereoAt (windowL, channel1 >= 0 ? windowR : windowL, to - from, at + k, table, valuesL + k, valuesR + k, m);
            k += m;
        }
    }

    /** n frames of one stream's channels from a whole frame on, forward at its own rate. */
    void copyStream (const LayerSample& source, int channel0, int channel1, int start, int n,
                     float* valuesL, float* valuesR) noexcept
    {
        source.readFloat (channel0, start, valuesL, n);
        if (channel1 >= 0)
            source.readFloat (channel1, start, valuesR, n);
    }
}

void PadVoice::addStream (const Stream& s, const Block& b, const float* valuesL, const float* valuesR, const float* gains,
                          float* mono, float* left, float* right, float* const* mics, int at, int m) noexcept
{
    if (m <= 0)
        return;
    float* outL = nullptr;
    float* outR = nullptr;
    if (s.target == Stream::padMono)
        outL = mono;
    else if (s.target == Stream::padStereo)
    {
        outL = left;
        outR = right;
    }
    else if (mics != nullptr)
    {
        outL = mics[2 * s.target];
        outR = s.channel1 >= 0 ? mics[2 * s.target + 1] : nullptr;
    }
    if (outL == nullptr)
        return;

    float scale = 1.0f;
    if (s.bleed)
        scale = (s.target >= 0 && b.micBleed != nullptr ? b.micBleed[s.target] : 1.0f) * b.kitBleed;
    const float gl = s.gainL * scale, gr = s.gainR * scale;

    float* destL = outL + at;
    if (s.channel1 >= 0)
    {
        // A two-channel stream: its channels to the target's pair.
        for (int j = 0; j < m; ++j)
            destL[j] += valuesL[j] * gains[j] * gl;
        if (outR != nullptr)
            for (int j = 0; j < m; ++j)
                outR[at + j] += valuesR[j] * gains[j] * gr;
    }
    else if (outR != nullptr && s.target == Stream::padStereo)
    {
        // A one-channel stream placed in the pad's stereo sum by its pan.
        float* destR = outR + at;
        for (int j = 0; j < m; ++j)
        {
            const float v = valuesL[j] * gains[j];
            destL[j] += v * gl;
            destR[j] += v * gr;
        }
    }
    else
    {
        for (int j = 0; j < m; ++j)
            destL[j] += valuesL[j] * gains[j] * gl;
    }
}

int PadVoice::renderStreams (const Block& b, float* mono, float* left, float* right, float* const* mics, int count) noexcept
{
    if (! active)
        return 0;

    // One loop for the hit: the envelope and the fade are stepped once per frame, a chunk at a
    // time, and every stream of the hit is read under those gains in an inner loop.
    constexpr int chunk = 64;
    // A stream with nowhere to go (a channel the pad does not render, or the pad's own output
    // when it is not wanted) is not read, but it steps exactly as one that is: where it reads
    // and when it ends never depend on whether it is heard.
    const auto heard = [mono, left, mics] (const Stream& s)
    {
        if (s.target == Stream::padMono)
            return mono != nullptr;
        if (s.target == Stream::padStereo)
            return left != nullptr;
        return mics != nullptr && mics[2 * s.target] != nullptr;
    };
    float gains[chunk];
    double at[chunk];
    float valuesL[chunk], valuesR[chunk];
    int sounded = 0;

    int i = 0;
    while (i < count)
    {
        int n = 0;
        bool ended = false;
        while (n < chunk && i + n < count)
        {
            float g = 0.0f;
            if (! nextGain (b, g))
            {
                ended = true;
                break;
            }
            gains[n++] = g;
        }

        bool anyLive = false;
        for (int k = 0; k < numStreams;)
        {
            auto& s = streams[k];
            if (! s.live)
            {
                ++k;
                continue;
            }

            // The frames this stream still has in the chunk, and where it reads them.
            const double step = s.stepScale * b.pitchRatio;
            const bool copy = ! reversed && step == 1.0 && s.position == std::floor (s.position);
            int m = 0;
            int groupEnd = k + 1;
            if (copy)
            {
                m = juce::jmin (n, (int) juce::jmax (0.0, std::ceil (s.length - s.position)));
                if (m > 0 && heard (s))
                    copyStream (*s.sample, s.channel0, s.channel1, s.firstFrame + (int) s.position, m, valuesL, valuesR);
                s.position += (double) m;
                addStream (s, b, valuesL, valuesR, gains, mono, left, right, mics, i, m);
            }
            else
            {
                const double startPosition = s.position;
                while (m < n && s.position < s.length)
                {
                    at[m] = reversed ? (double) s.firstFrame + s.length - 1.0 - s.position
                                     : (double) s.firstFrame + s.position;
                    s.position += step;
                    ++m;
                }

                // The one-channel streams after this one reading other channels of the same
                // float recording in step with it (every microphone of a multichannel file)
                // share its positions and each read's kernel.
                const auto sameRead = [&s] (const Stream& o)
                {
                    return o.live && o.sample == s.sample && o.channel1 < 0 && o.stepScale == s.stepScale
                        && o.firstFrame == s.firstFrame && o.length == s.length;
                };
                if (s.channel1 < 0 && s.sample->precision == SamplePrecision::float32)
                    while (groupEnd < numStreams && sameRead (streams[groupEnd]) && streams[groupEnd].position == startPosition)
                        ++groupEnd;

                if (m > 0 && groupEnd - k > 1)
                {
                    // Only the heard ones are read: each channel's values are the same
                    // whichever others are read beside it.
                    const int g = groupEnd - k;
                    const float* channels[maxStreams];
                    float* out[maxStreams];
                    float values[maxStreams][chunk];
                    int read = 0;
                    for (int j = 0; j < g; ++j)
                        if (heard (streams[k + j]))
                        {
                            channels[read] = s.sample->buffer.getReadPointer (streams[k + j].channel0);
                            out[read] = values[j];
                            ++read;
                        }
                    if (read > 0)
                        SincInterpolator::shared().readChannelsAt (channels, read, s.sample->getNumFrames(), at,
                                                                   SincInterpolator::tableForStep (step), out, m);
                    for (int j = 0; j < g; ++j)
                    {
                        auto& o = streams[k + j];
                        o.position = s.position;
                        if (heard (o))
                            addStream (o, b, values[j], values[j], gains, mono, left, right, mics, i, m);
                    }
                }
                else
                {
                    if (m > 0 && heard (s))
                        readStreamAt (*s.sample, s.channel0, s.channel1, at, m, SincInterpolator::tableForStep (step),
                                      valuesL, valuesR);
                    addStream (s, b, valuesL, valuesR, gains, mono, left, right, mics, i, m);
                }
            }

            sounded = juce::jmax (sounded, i + m);
            for (int j = k; j < groupEnd; ++j)
            {
                if (streams[j].position >= streams[j].length)
                    streams[j].live = false;
                else
                    anyLive = true;
            }
            k = groupEnd;
        }
        i += n;

        if (ended || ! anyLive)
        {
            active = false;
            sample = nullptr;
            numStreams = 0;
            return juce::jmin (sounded, i);
        }
    }
    return count;
}
