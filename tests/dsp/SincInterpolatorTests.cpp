/*
 * Measures the sinc interpolator from outside. Tones are synthesised, read back at fractional
 * positions and turned into windowed spectra, where the wanted tone is compared with whatever else
 * appears. The spectral tests share one chain of helpers: sineAt makes the source, resample reads
 * it, spectrumOf transforms it, and peakNear and strongestOutside split the result into tone and
 * residue. The later tests skip the spectrum and check sample values directly: exact reads,
 * constants, positions off the ends, the choice of table, and agreement between the single, stereo
 * and multichannel reads.
 */
#include "dsp/SincInterpolator.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
    // 2^15 = 32768 points, so at 48 kHz a bin is about 1.46 Hz wide and the window's main lobe
    // covers only a few hertz.
    constexpr int fftOrder = 15;
    constexpr int fftSize = 1 << fftOrder;

    std::vector<float> sineAt (double rate, double hz, int frames, float amplitude = 0.5f)
    {
        // The phase is computed afresh from the index in double precision, not accumulated, so
        // rounding does not build up into noise that a test at -80 dB could pick up.
        std::vector<float> x ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        return x;
    }

    /** fftSize frames read from `source` from `start` on, `step` input samples apart. */
    std::vector<float> resample (const std::vector<float>& source, double start, double step)
    {
        const auto& sinc = SincInterpolator::shared();
        std::vector<float> out ((size_t) fftSize);
        // Positions also come from the index rather than a running sum. The source must reach past
        // start + fftSize * step, or the last frames read silence and the cut-off smears the
        // spectrum.
        for (int i = 0; i < fftSize; ++i)
            out[(size_t) i] = sinc.read (source.data(), (int) source.size(), start + i * step, step);
        return out;
    }

    /** Magnitudes of bins 0..fftSize/2 under a 4-term Blackman-Harris window (side lobes
        below -92 dB, so leakage does not hide what is measured at 80 dB). */
    std::vector<double> spectrumOf (const std::vector<float>& x)
    {
        // JUCE's frequency-only transform works in place and needs room for twice the transform
        // size; the second half starts as zeros.
        std::vector<float> buffer ((size_t) fftSize * 2, 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            // Dividing by fftSize rather than fftSize - 1 gives the periodic form of the window,
            // which suits a transform of that length.
            const double w = juce::MathConstants<double>::twoPi * i / fftSize;
            const double window = 0.35875 - 0.48829 * std::cos (w) + 0.14128 * std::cos (2 * w) - 0.01168 * std::cos (3 * w);
            buffer[(size_t) i] = (float) (x[(size_t) i] * window);
        }
        juce::dsp::FFT fft (fftOrder);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
        // The range holds fftSize / 2 + 1 values, DC and Nyquist included, and widens them from
        // float to double.
        return { buffer.begin(), buffer.begin() + fftSize / 2 + 1 };
    }

    // The floor keeps a silent bin at -600 dB rather than minus infinity, so ratios stay finite
    // and can be compared.
    double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-30)); }

    // The result is fractional: 1000 Hz at 48 kHz falls at bin 682.67. Callers round it or search
    // around it.
    double binOf (double hz, double rate) { return hz / rate * fftSize; }

    /** The strongest bin within +-6 bins of a frequency (the window's main lobe is +-4). */
    double peakNear (const std::vector<double>& spectrum, double bin)
    {
        // Bins off either end of the spectrum are skipped, so a frequency near DC or Nyquist may
        // be passed.
        double peak = 0.0;
        for (int b = (int) bin - 6; b <= (int) bin + 6; ++b)
            if (b >= 0 && b < (int) spectrum.size())
                peak = std::max (peak, spectrum[(size_t) b]);
        return peak;
    }

    /** The strongest bin between two frequencies, leaving out the main lobe around `exclude`. */
    double strongestOutside (const std::vector<double>& spectrum, double rate, double lowHz, double highHz, double exclude)
    {
        // More than 8 bins must separate a candidate from the tone, wider than the 6 that peakNear
        // searches, so the tone's own skirt is not counted as an alias.
        double strongest = 0.0;
        for (int b = (int) std::ceil (binOf (lowHz, rate)); b <= (int) binOf (highHz, rate) && b < (int) spectrum.size(); ++b)
            if (std::abs (b - exclude) > 8.0)
                strongest = std::max (strongest, spectrum[(size_t) b]);
        return strongest;
    }
}

TEST (SincInterpolator, ResampledTonesLeaveImagesAndAliases80DecibelsDown)
{
    // A 44.1 kHz recording played back at 48 kHz at its own pitch.
    const double step = 44100.0 / 48000.0;
    // The 15 kHz tone is the hard case: its first image, at 44100 - 15000 = 29100 Hz, folds at 48
    // kHz to 18900 Hz, inside the range searched below. For 1 kHz the image at 43100 Hz folds to
    // 4900 Hz.
    for (const double hz : { 1000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        // The last read is near 1000.25 + 32767 * 0.91875 = 31105, well short of 40000, so no end
        // of the source is heard.
        const auto source = sineAt (44100.0, hz, 40000);
        const auto spectrum = spectrumOf (resample (source, 1000.25, step));
        // A tone synthesised directly at the output rate goes through the same window and lands on
        // the same fractional bin, so window gain and bin offset cancel in the level ratio.
        const auto reference = spectrumOf (sineAt (48000.0, hz, fftSize));

        const double toneBin = binOf (hz, 48000.0);
        const double tone = peakNear (spectrum, toneBin);
        const double worst = strongestOutside (spectrum, 48000.0, 20.0, 20000.0, toneBin);
        std::printf ("[ figures  ] %.0f Hz tone: level %+.3f dB, worst image or alias %.1f dB\n", hz,
                     decibels (tone / peakNear (reference, toneBin)), decibels (worst / tone));

        EXPECT_NEAR (decibels (tone / peakNear (reference, toneBin)), 0.0, 0.1);
        EXPECT_LT (decibels (worst / tone), -80.0);
    }
}

TEST (SincInterpolator, TonePitchedAboveTheOutputNyquistLeavesNoAlias)
{
    // An 18 kHz tone raised seven semitones would sound at 27 kHz, above the output's 24 kHz;
    // all of it must be filtered out instead of folding back to 21 kHz.
    const double step = std::pow (2.0, 7.0 / 12.0);
    // The step is about 1.498, so the last read is near 49200 and 52000 frames are enough.
    const auto source = sineAt (48000.0, 18000.0, 52000);
    // The level is taken from the source, since no tone should be left in the output to measure
    // against. Only the source's first fftSize frames enter this spectrum.
    const double sourceLevel = peakNear (spectrumOf (source), binOf (18000.0, 48000.0));
    const auto spectrum = spectrumOf (resample (source, 100.5, step));

    // No bin is left out here, because anything that remains is unwanted.
    double strongest = 0.0;
    for (auto m : spectrum)
        strongest = std::max (strongest, m);
    std::printf ("[ figures  ] 18 kHz up 7 semitones: strongest remaining component %.1f dB\n", decibels (strongest / sourceLevel));
    EXPECT_LT (decibels (strongest / sourceLevel), -60.0);
}

TEST (SincInterpolator, PitchedUpTonesBelowNyquistStillPassAndDoNotAlias)
{
    // Content that stays below the output's Nyquist keeps its level; nothing else appears.
    const struct { double hz, semitones; } cases[] = { { 1000.0, 12.0 }, { 5000.0, 7.0 }, { 5000.0, 19.0 }, { 8000.0, 12.0 }, { 2000.0, 0.5 }, { 3000.0, 30.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        const double step = std::pow (2.0, c.semitones / 12.0);
        // The length grows with the step; reading from 500 leaves roughly 1500 frames spare at the
        // end.
        const auto source = sineAt (48000.0, c.hz, (int) (fftSize * step) + 2000);
        const auto spectrum = spectrumOf (resample (source, 500.0, step));
        const double heardAt = c.hz * step;
        const double toneBin = binOf (heardAt, 48000.0);
        const double tone = peakNear (spectrum, toneBin);
        EXPECT_NEAR (decibels (tone / peakNear (spectrumOf (sineAt (48000.0, heardAt, fftSize)), toneBin)), 0.0, 0.5);
        EXPECT_LT (decibels (strongestOutside (spectrum, 48000.0, 20.0, 20000.0, toneBin) / tone), -80.0);
    }
}

// Equality is exact, so at whole positions the kernel must add nothing from neighbouring samples.
// The loop includes both ends, where part of the kernel hangs outside the sample.
TEST (SincInterpolator, WholePositionsAtUnitStepReadTheSamplesThemselves)
{
    const auto source = sineAt (44100.0, 3000.0, 300);
    const auto& sinc = SincInterpolator::shared();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (sinc.read (source.data(), 300, (double) i, 1.0), source[(size_t) i]) << i;
}

TEST (SincInterpolator, ConstantsReadBackAtEveryPhaseAndStep)
{
    const std::vector<float> ones (1000, 1.0f);
    const auto& sinc = SincInterpolator::shared();
    // The increment is a power of two, so pos is exact and takes 1024 phases per table. Position
    // 500 of 1000 keeps the kernel off the ends, where missing samples would lower the sum.
    for (int table = 0; table < SincInterpolator::numTables; ++table)
        for (double pos = 500.0; pos < 501.0; pos += 1.0 / 1024.0)
            ASSERT_NEAR (sinc.readWithTable (ones.data(), 1000, pos, table), 1.0f, 1e-5f) << table << " " << pos;
}

TEST (SincInterpolator, OutsideTheSampleReadsZeroAndStereoMatchesMono)
{
    const auto left = sineAt (48000.0, 700.0, 100);
    const auto right = sineAt (48000.0, 1900.0, 100, 0.25f);
    const auto& sinc = SincInterpolator::shared();

    // NaN and positions far beyond the range of int are included: converting those to int is
    // undefined in C++, so they have to be turned away before any index is formed.
    for (const double pos : { -1e9, -16.0, 116.0, 1e12, std::nan ("") })
        EXPECT_EQ (sinc.read (left.data(), 100, pos, 1.0), 0.0f) << pos;

    // The positions run from before the first sample to past the last, so the kernel is cut at
    // either end as well as whole.
    for (const double step : { 0.5, 1.0, 1.7, 40.0 })
        for (double pos = -20.0; pos < 120.0; pos += 0.37)
        {
            const int table = SincInterpolator::tableForStep (step);
            float l = 0.0f, r = 0.0f;
            sinc.readStereo (left.data(), right.data(), 100, pos, table, l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            ASSERT_NEAR (l, sinc.readWithTable (left.data(), 100, pos, table), 1e-6f) << pos;
            ASSERT_NEAR (r, sinc.readWithTable (right.data(), 100, pos, table), 1e-6f) << pos;
        }
}

TEST (SincInterpolator, StepsChooseTablesThatNeverCutTooLittle)
{
    // In these cases the tables lie a sixth of an octave apart and a step between two takes the
    // higher: seven semitones are 3.5 sixths and give 4. Exact powers must not be rounded up,
    // steps up to 1 share table 0, and huge steps stop at the last table.
    const struct { double step; int table; } cases[] = {
        { 0.25, 0 }, { 1.0, 0 }, { 1.0001, 1 }, { std::pow (2.0, 1.0 / 6.0), 1 }, { std::pow (2.0, 7.0 / 12.0), 4 },
        { 2.0, 6 }, { 2.01, 7 }, { 8.0, 18 }, { 1000.0, SincInterpolator::numTables - 1 }, { std::nan (""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SincInterpolator::tableForStep (c.step), c.table) << c.step;
}

TEST (SincInterpolator, ChannelsReadTogetherMatchEachReadAlone)
{
    // Several channels at shared positions (one kernel a read) give what each channel gives on
    // its own: inside the sample, across both ends and beyond them.
    const auto& sinc = SincInterpolator::shared();
    constexpr int length = 700, channels = 5;
    std::vector<std::vector<float>> data (channels, std::vector<float> (length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            data[(size_t) c][(size_t) i] = 0.5f * std::sin (0.07f * (float) i * (float) (c + 1)) + 0.01f * (float) c;
    const float* pointers[channels];
    for (int c = 0; c < channels; ++c)
        pointers[c] = data[(size_t) c].data();

    struct Case { double from, step; };
    // With 48 reads the cases end near 156, 73.5, 710.6, 671 and 724.6 of 700 frames: inside,
    // entering over the start, leaving over the end, a large step inside, and leaving well past
    // the end.
    for (const auto& c : { Case { 100.25, 1.19 }, Case { -20.5, 2.0 }, Case { 640.125, 1.5 }, Case { 300.0, 7.9 }, Case { 690.3, 0.73 } })
    {
        SCOPED_TRACE ("from " + std::to_string (c.from) + ", step " + std::to_string (c.step));
        constexpr int n = 48;
        double at[n];
        for (int i = 0; i < n; ++i)
            at[i] = c.from + i * c.step;
        const int table = SincInterpolator::tableForStep (c.step);
        float values[channels][n];
        float* out[channels];
        for (int ch = 0; ch < channels; ++ch)
            out[ch] = values[ch];
        sinc.readChannelsAt (pointers, channels, length, at, table, out, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (values[ch][i], sinc.readWithTable (pointers[ch], length, at[i], table), 2.0e-6f) << "channel " << ch << " read " << i;
    }
}
