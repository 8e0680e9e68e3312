/*
 * Runs a stereo signal through a low-pass filter, distortion, EQ, compressor and reverb, in that
 * order and in place. Each stage has a mix that rests at 0 when it is out and at 1 when it is in,
 * and ramps between them so that switching is a crossfade. process sets the targets, updates the
 * gain-reduction meter from the input and then works through the block in chunks, while jumpTo and
 * reset take new settings over at once. prepare sizes the buffers these calls use, so it has to
 * come first.
 */
#include "dsp/PadEffectChain.h"

#include <cmath>

namespace
{
    void copyInto (juce::dsp::IIR::Filter<float>& left, juce::dsp::IIR::Filter<float>& right,
                   const std::array<float, 6>& values) noexcept
    {
        // Copying values into the existing coefficient objects keeps the filters' running state
        // and allocates nothing.
        *left.coefficients = values;
        *right.coefficients = values;
    }

    juce::dsp::IIR::Coefficients<float>::Ptr makePassThrough()
    {
        // The values are b0, b1, b2, a0, a1, a2: with b0 and a0 at 1 and the rest at 0, the output
        // equals the input.
        return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }
}

void PadEffectChain::prepare (double newSampleRate, int maximumBlockSize, double rampSeconds)
{
    sampleRate = newSampleRate;
    // At least 1, so the settling buffers below are never empty once prepared and each pass of
    // settleReverb's loop moves forward.
    maxBlock = juce::jmax (1, maximumBlockSize);

    for (auto* s : { &filterMix, &distMix, &eqMix, &compMix, &reverbMix, &resonance, &drive, &wetMix, &lo, &mid, &hi, &threshold, &ratio })
        s->reset (sampleRate, rampSeconds);
    cutoff.reset (sampleRate, rampSeconds);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 2 };
    lowPass.prepare (spec);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    compressor.prepare (spec);
    compressor.setAttack (10.0f);
    compressor.setRelease (100.0f);
    if (reverb == nullptr)
        reverb = std::make_unique<juce::dsp::Reverb>();
    reverb->prepare (spec);
    settleLeft.assign ((size_t) maxBlock, 0.0f);
    settleRight.assign ((size_t) maxBlock, 0.0f);
    // The reverb has just been prepared afresh, so settleReverb must run again even if the
    // parameters match the last ones.
    reverbSettled = false;

    for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR })
    {
        if (f->coefficients == nullptr)
            f->coefficients = makePassThrough();
        f->reset();
    }

    // Holds the unprocessed copy for runStage's crossfade, so no call to processChunk may be
    // longer than `chunk`.
    dry.setSize (2, chunk);
    reset ({});
}

void PadEffectChain::resetReverb() noexcept
{
    if (reverb != nullptr)
        reverb->reset();
}

void PadEffectChain::reset (const Values& v) noexcept
{
    lowPass.reset();
    compressor.reset();
    resetReverb();
    for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR })
        f->reset();
    jumpTo (v);
    // Done whatever jumpTo decided: it recomputes the EQ only when a gain moved, but after prepare
    // the sample rate may have changed while the gains are the same.
    updateEq();
    gainReduction.store (0.0f, std::memory_order_relaxed);
}

void PadEffectChain::setTargets (const Values& v) noexcept
{
    // A stage that is switched out jumps to its new settings (nobody hears it); a stage that is
    // switched in ramps to them. A stage switching in starts from a clean memory.
    const auto follow = [] (auto& smoothed, float target, bool stageIn)
    {
        if (stageIn) smoothed.setTargetValue (target);
        else         smoothed.setCurrentAndTargetValue (target);
    };
    // A stage that is fading out still counts as in, because it can be heard until its mix reaches
    // 0.
    const auto isIn = [] (const Smoothed& mix) { return mix.isSmoothing() || mix.getTargetValue() > 0.0f; };
    const auto switchTo = [] (Smoothed& mix, bool wanted, auto&& clearStage)
    {
        const float target = wanted ? 1.0f : 0.0f;
        // Compared with the target and not the current value, so the same wish repeated block
        // after block leaves a running fade alone.
        if (target == mix.getTargetValue())
            return;
        // Only a stage that is fully out is cleared. One switched back on halfway through its
        // fade-out is still audible, and wiping its memory would make a jump in the sound.
        if (wanted && mix.getCurrentValue() <= 0.0f)
            clearStage();
        mix.setTargetValue (target);
    };

    // These calls come before the switchTo calls below, so isIn sees each mix as it was before
    // this block's switch. For a stage coming in now the smoothed values jump, and only its mix
    // ramps.
    follow (cutoff, juce::jlimit (20.0f, 20000.0f, v.cutoff), isIn (filterMix));
    follow (resonance, v.resonance, isIn (filterMix));
    follow (drive, v.drive, isIn (distMix));
    follow (wetMix, v.mix, isIn (distMix));
    follow (lo, v.lo, isIn (eqMix));
    follow (mid, v.mid, isIn (eqMix));
    follow (hi, v.hi, isIn (eqMix));
    follow (threshold, v.threshold, isIn (compMix));
    follow (ratio, juce::jmax (1.0f, v.ratio), isIn (compMix));

    switchTo (filterMix, filterWanted (v), [this] { lowPass.reset(); });
    switchTo (distMix, distortionWanted (v), [] {});
    switchTo (eqMix, eqWanted (v), [this] { for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR }) f->reset(); });
    switchTo (compMix, v.compOn, [this] { compressor.reset(); });
    switchTo (reverbMix, reverbWanted (v), [this] { resetReverb(); });

    if (reverb != nullptr)
        reverb->setParameters (reverbParameters (v));
}

juce::Reverb::Parameters PadEffectChain::reverbParameters (const Values& v) noexcept
{
    juce::Reverb::Parameters params;
    params.roomSize = v.size;
    // Less damping makes the tail last longer, hence the reversal: a decay of 0.8 becomes a
    // damping of 0.2. The wet level follows the size, so a size of 0.6 gives 0.3.
    params.damping = 1.0f - v.decay;
    params.wetLevel = v.size * 0.5f;
    // juce::Reverb doubles its dry level internally; 0.5 lets the dry signal through at unity,
    // so switching the reverb on adds the wet signal without making the pad louder.
    params.dryLevel = 0.5f;
    params.width = 1.0f;
    params.freezeMode = 0.0f;
    return params;
}

// juce::Reverb moves towards new parameters only while it processes, so this feeds it silence for
// the length of that ramp. It returns early when the parameters equal those it last settled on, or
// when prepare has not yet sized the buffers.
void PadEffectChain::settleReverb (const Values& v) noexcept
{
    const auto params = reverbParameters (v);
    const auto same = [] (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b)
    {
        return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel
            && a.dryLevel == b.dryLevel && a.width == b.width && a.freezeMode == b.freezeMode;
    };
    if ((reverbSettled && same (params, settledReverb)) || settleLeft.empty())
        return;

    // Needs no null check: prepare makes the reverb before it sizes the buffers, and empty buffers
    // have already returned above.
    reverb->setParameters (params);
    const int steps = (int) std::ceil (0.01 * sampleRate) + 1;   // juce::Reverb's own ramp, and one more
    // The silence goes through in pieces of at most maxBlock samples: at 48 kHz the 481 steps take
    // two passes with 256-sample buffers, 256 and then 225. Each pass zeroes the buffers again
    // because the reverb writes its output into them.
    for (int done = 0; done < steps;)
    {
        const int n = juce::jmin ((int) settleLeft.size(), steps - done);
        std::fill (settleLeft.begin(), settleLeft.begin() + n, 0.0f);
        std::fill (settleRight.begin(), settleRight.begin() + n, 0.0f);
        float* channels[] = { settleLeft.data(), settleRight.data() };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        reverb->process (juce::dsp::ProcessContextReplacing<float> (block));
        done += n;
    }
    settledReverb = params;
    reverbSettled = true;
}

// Ends every ramp, so afterwards each mix is exactly 0 or 1. A stage that was already audible
// keeps its memory; only one coming from a mix of 0 is cleared.
void PadEffectChain::jumpTo (const Values& v) noexcept
{
    const auto snap = [] (Smoothed& mix, bool wanted, auto&& clearStage)
    {
        const float target = wanted ? 1.0f : 0.0f;
        if (wanted && mix.getCurrentValue() <= 0.0f)
            clearStage();
        mix.setCurrentAndTargetValue (target);
    };
    snap (filterMix, filterWanted (v), [this] { lowPass.reset(); });
    snap (distMix, distortionWanted (v), [] {});
    snap (eqMix, eqWanted (v), [this] { for (auto* f : { &eqLowL, &eqLowR, &eqMidL, &eqMidR, &eqHighL, &eqHighR }) f->reset(); });
    snap (compMix, v.compOn, [this] { compressor.reset(); });
    snap (reverbMix, reverbWanted (v), [this] { resetReverb(); });

    // Has to be worked out before the new gains are stored below, or the comparison would find no
    // difference.
    const bool eqMoved = lo.getTargetValue() != v.lo || mid.getTargetValue() != v.mid || hi.getTargetValue() != v.hi;
    cutoff.setCurrentAndTargetValue (juce::jlimit (20.0f, 20000.0f, v.cutoff));
    resonance.setCurrentAndTargetValue (v.resonance);
    drive.setCurrentAndTargetValue (v.drive);
    wetMix.setCurrentAndTargetValue (v.mix);
    lo.setCurrentAndTargetValue (v.lo);
    mid.setCurrentAndTargetValue (v.mid);
    hi.setCurrentAndTargetValue (v.hi);
    threshold.setCurrentAndTargetValue (v.threshold);
    ratio.setCurrentAndTargetValue (juce::jmax (1.0f, v.ratio));
    if (eqMoved)
        updateEq();
    // processChunk passes these two on only while one of them ramps, and after a jump neither
    // does, so they are handed over here.
    compressor.setThreshold (threshold.getCurrentValue());
    compressor.setRatio (ratio.getCurrentValue());
    settleReverb (v);
}

bool PadEffectChain::anyStageActive() const noexcept
{
    // A mix on its way to 0 counts as active; otherwise process would return early and cut the
    // fade-out short.
    for (auto* mix : { &filterMix, &distMix, &eqMix, &compMix, &reverbMix })
        if (mix->isSmoothing() || mix->getTargetValue() > 0.0f)
            return true;
    return false;
}

bool PadEffectChain::isRamping() const noexcept
{
    // Looks at the stage mixes alone; ramps of the settings are left to valuesRamping.
    for (auto* s : { &filterMix, &distMix, &eqMix, &compMix, &reverbMix })
        if (s->isSmoothing())
            return true;
    return false;
}

bool PadEffectChain::valuesRamping() const noexcept
{
    // Drive and wet mix are left out on purpose: the distortion advances them sample by sample
    // inside its own loop, so they do not need chunks of one sample.
    return cutoff.isSmoothing() || resonance.isSmoothing() || lo.isSmoothing() || mid.isSmoothing() || hi.isSmoothing()
        || threshold.isSmoothing() || ratio.isSmoothing();
}

void PadEffectChain::updateEq() noexcept
{
    using Arrays = juce::dsp::IIR::ArrayCoefficients<float>;
    // The settings are in decibels and the filter designs take factors: 0 dB becomes 1, a flat
    // band, and 6 dB about 2. Current values are read, not targets, so during a ramp the bands
    // follow it.
    copyInto (eqLowL, eqLowR, Arrays::makeLowShelf (sampleRate, 200.0f, 0.707f, juce::Decibels::decibelsToGain (lo.getCurrentValue())));
    copyInto (eqMidL, eqMidR, Arrays::makePeakFilter (sampleRate, 1000.0f, 1.0f, juce::Decibels::decibelsToGain (mid.getCurrentValue())));
    copyInto (eqHighL, eqHighR, Arrays::makeHighShelf (sampleRate, 5000.0f, 0.707f, juce::Decibels::decibelsToGain (hi.getCurrentValue())));
}

// Chooses by the mix: settled above 0, the stage works directly on the buffers; settled at 0, it
// is skipped and its memory stands still; while ramping, its result is crossfaded with the dry
// copy.
template <typename Stage>
void PadEffectChain::runStage (Smoothed& mix, float* left, float* right, int n, Stage&& stage) noexcept
{
    if (! mix.isSmoothing())
    {
        if (mix.getTargetValue() > 0.0f)
            stage (left, right, n);
        return;
    }

    // Switching in or out: the stage runs on a copy and the two are crossfaded.
    float* dryL = dry.getWritePointer (0);
    float* dryR = dry.getWritePointer (1);
    juce::FloatVectorOperations::copy (dryL, left, n);
    juce::FloatVectorOperations::copy (dryR, right, n);
    stage (left, right, n);
    for (int i = 0; i < n; ++i)
    {
        // Taken once per frame and used for both channels, so the ramp keeps its length. With m at
        // 0.25, a dry sample of 0.8 and a stage output of 0.4 give 0.8 - 0.4 * 0.25 = 0.7.
        const float m = mix.getNextValue();
        left[i] = dryL[i] + (left[i] - dryL[i]) * m;
        right[i] = dryR[i] + (right[i] - dryR[i]) * m;
    }
}

void PadEffectChain::processChunk (float* left, float* right, int n) noexcept
{
    // 1. Low-pass filter
    if (cutoff.isSmoothing() || resonance.isSmoothing() || lowPass.getCutoffFrequency() != cutoff.getCurrentValue())
    {
        // skip moves the ramp on by the whole chunk and returns the value it ends on. The cap
        // keeps the filter below half the sample rate: at 32 kHz a cutoff of 20000 is held at
        // 15680. Comparing with the filter's own cutoff also catches a jump, which leaves nothing
        // smoothing.
        lowPass.setCutoffFrequency (juce::jmin (cutoff.skip (n), (float) (0.49 * sampleRate)));
        lowPass.setResonance (juce::jmax (0.1f, resonance.skip (n)));
    }
    runStage (filterMix, left, right, n, [this] (float* l, float* r, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            l[i] = lowPass.processSample (0, l[i]);
            r[i] = lowPass.processSample (1, r[i]);
        }
    });

    // 2. Distortion
    runStage (distMix, left, right, n, [this] (float* l, float* r, int count)
    {
        if (drive.isSmoothing() || wetMix.isSmoothing())
        {
            for (int i = 0; i < count; ++i)
            {
                // A drive of 0 gives k = 1 and a drive of 0.5 gives 11; k stays above 0 for any
                // drive from 0 up, so the division below is defined. Dividing by tanh(k) brings an
                // input of 1 back out at 1, however hard the curve is driven.
                const float k = drive.getNextValue() * 20.0f + 1.0f;
                const float m = wetMix.getNextValue();
                const float normaliser = 1.0f / std::tanh (k);
                l[i] = std::tanh (k * l[i]) * normaliser * m + (1.0f - m) * l[i];
                r[i] = std::tanh (k * r[i]) * normaliser * m + (1.0f - m) * r[i];
            }
            return;
        }
        // With neither value moving, one k and one normaliser serve the whole chunk, which saves a
        // tanh per sample.
        const float k = drive.getCurrentValue() * 20.0f + 1.0f;
        const float m = wetMix.getCurrentValue();
        const float normaliser = 1.0f / std::tanh (k);
        for (auto* channel : { l, r })
            for (int i = 0; i < count; ++i)
                channel[i] = std::tanh (k * channel[i]) * normaliser * m + (1.0f - m) * channel[i];
    });

    // 3. Three-band EQ
    if (lo.isSmoothing() || mid.isSmoothing() || hi.isSmoothing())
    {
        // All three advance even if only one is moving, as skipping a settled value changes
        // nothing. updateEq reads the current values, so it has to come after.
        lo.skip (n);
        mid.skip (n);
        hi.skip (n);
        updateEq();
    }
    runStage (eqMix, left, right, n, [this] (float* l, float* r, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            l[i] = eqHighL.processSample (eqMidL.processSample (eqLowL.processSample (l[i])));
            r[i] = eqHighR.processSample (eqMidR.processSample (eqLowR.processSample (r[i])));
        }
    });

    // 4. Compressor
    if (threshold.isSmoothing() || ratio.isSmoothing())
    {
        compressor.setThreshold (threshold.skip (n));
        compressor.setRatio (ratio.skip (n));
    }
    runStage (compMix, left, right, n, [this] (float* l, float* r, int count)
    {
        // Each channel number has its own envelope in the compressor, so a loud sample on the left
        // does not turn the right down.
        for (int i = 0; i < count; ++i)
            l[i] = compressor.processSample (0, l[i]);
        for (int i = 0; i < count; ++i)
            r[i] = compressor.processSample (1, r[i]);
    });

    // 5. Reverb
    runStage (reverbMix, left, right, n, [this] (float* l, float* r, int count)
    {
        // The block only points at these buffers, so the reverb's output lands in the caller's
        // audio without a copy.
        float* channels[] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) count);
        reverb->process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

void PadEffectChain::process (float* left, float* right, int numSamples, const Values& values) noexcept
{
    setTargets (values);
    // Comes before the stages overwrite the buffers, so the meter works from the chain's input,
    // and before the early return, so the reading still falls when no stage is active.
    updateMeter (left, right, numSamples, values.compOn, values.threshold, values.ratio);

    if (! anyStageActive())
        return;

    // Settings hold still most of the time, and coefficients are then refreshed every 32 samples
    // at most. While one ramps, the filters, the EQ and the compressor follow it sample by
    // sample: coefficient steps of a fraction of a decibel are audible as clicks on a held note.
    for (int offset = 0; offset < numSamples;)
    {
        // Asked again on each pass, so the loop returns to full chunks as soon as the last ramp
        // ends, even in the middle of a block.
        const int n = valuesRamping() ? 1 : juce::jmin (chunk, numSamples - offset);
        processChunk (left + offset, right + offset, n);
        offset += n;
    }
}

// Estimates the reduction from the block's peak and the compressor's settings; nothing is read
// from the compressor itself. The stored figure is in decibels and zero or negative, hence the abs
// on the way in and the minus on the way out.
void PadEffectChain::updateMeter (const float* left, const float* right, int n, bool compOn, float thresholdDb, float ratioValue) noexcept
{
    const float meter = std::abs (gainReduction.load (std::memory_order_relaxed));
    if (! compOn)
    {
        gainReduction.store (-(meter * 0.9f), std::memory_order_relaxed);
        return;
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (left[i]), std::abs (right[i]));
    // Silence has no logarithm, so a peak of 0 is given the same -80 dB floor that very quiet
    // blocks are held to.
    const float level = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -80.0f) : -80.0f;
    // A peak at -8 dB over a threshold of -20 dB with a ratio of 4 gives 0.75 * 12 = 9 dB of
    // reduction.
    const float gr = (level > thresholdDb && ratioValue > 1.0f) ? (1.0f - 1.0f / ratioValue) * (level - thresholdDb) : 0.0f;
    // Rises fast and falls slowly: from 0, a reduction of 9 dB shows 6.3 after one block, while a
    // reading of 9 with no reduction left only drops to 8.28.
    const float smoothed = gr > meter ? gr * 0.7f + meter * 0.3f : meter * 0.92f + gr * 0.08f;
    gainReduction.store (-smoothed, std::memory_order_relaxed);
}

void PadEffectChain::idle() noexcept
{
    // Lets the meter fall by a tenth per call without any audio. The stored value already carries
    // its sign, so scaling it is enough.
    gainReduction.store (gainReduction.load (std::memory_order_relaxed) * 0.9f, std::memory_order_relaxed);
}
