#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Band-limited reading of a sample at fractional positions: a Kaiser-windowed sinc,
    tabulated at a few hundred phases per sample with linear interpolation between phases.

    Raising a sample's pitch (a read step above 1) pushes its top octaves above the output's
    Nyquist frequency, where they would fold back as aliases; the kernel's cut-off must then
    fall with the step. A fixed-length kernel cannot do that well: its transition band is as
    wide as ever, so above a step of 2 nearly nothing would be left to pass. The kernel is
    therefore scaled with the step: a small set of tables, six per octave of step over three
    octaves, each designed for the highest step it serves and as many times longer than the
    base kernel as that step (with half the phases for every octave: its kernel is smoother by
    as much, so the error of interpolating between phases stays the same):

      - table 0 (step <= 1, at or below the recorded pitch): 32 taps, 256 phases, centred on
        the input's Nyquist frequency with a 100 dB stopband; it passes up to about 0.4 of the
        input rate and stops everything above 0.6 of it, so the images of a resampled tone lie
        more than 90 dB down;
      - table k (steps in (2^((k-1)/6), 2^(k/6)]): 32 * 2^(k/6) taps (to a multiple of 8),
        stopping by 80 dB everything above 1.1 times the output's Nyquist frequency at the
        table's highest step; the little between Nyquist and that edge folds back only into
        the top 10 % of the output band (above 21.6 kHz at 48 kHz), and the passband reaches
        0.35 to 0.39 of the output rate (17 to 19 kHz at 48 kHz) at any step.

    A voice's cost grows with its step (a pad an octave up reads twice the taps); steps beyond
    8 (three octaves up) use the last table, 256 taps, and alias somewhat.

    The tables (about 1.8 MB with their phase differences) are built once by the constructor,
    off the audio thread; shared() builds them on first use, so call it once at start-up on the
    message thread. Reading is allocation-free, lock-free and const, so any number of voices
    may share one object. With GCC on x86-64 the reads also come in an AVX2 version, chosen
    when the program loads.

    A voice playing at step 1 from whole positions should copy the samples instead (table 0's
    kernel is then a unit impulse and the result would be the same, only slower).
*/
class SincInterpolator
{
public:
    static constexpr int baseTaps = 32;        // table 0
    static constexpr int basePhases = 256;     // table 0; halved for every octave of step
    static constexpr int tablesPerOctave = 6;
    static constexpr int numOctaves = 3;
    static constexpr int numTables = tablesPerOctave * numOctaves + 1;
    static constexpr int maxTaps = 256;

    /** Message thread: builds every table (some tens of milliseconds). */
    SincInterpolator();

    /** Any thread: the process-wide interpolator, built on the first call (call it once at
        start-up, off the audio thread, so the audio thread never builds it). */
    static const SincInterpolator& shared();

    /** Any thread (audio included): the table for a read step; the same for every read at
        that step, so a voice can look it up once per note instead of once per sample. */
    static int tableForStep (double step) noexcept;

    /** Any thread (audio included): the band-limited value of data at a fractional position,
        for a voice advancing `step` input samples per output sample. Samples outside
        [0, length) read as zero. */
    float read (const float* data, int length, double position, double step) const noexcept
    {
        return readWithTable (data, length, position, tableForStep (step));
    }

    /** Any thread (audio included): the same with the table looked up already. */
    float readWithTable (const float* data, int length, double position, int table) const noexcept;

    /** Any thread (audio included): two channels read at the same position, sharing the
        kernel's interpolation (the cost of a stereo voice is well under twice a mono one). */
    void readStereo (const float* left, const float* right, int length, double position, int table,
                     float& outLeft, float& outRight) const noexcept;

    /** Any thread (audio included): n frames of two channels (right may equal left for a
        mono sample) read from `position` on, `step` apart, written to outLeft and outRight;
        the block form of readStereo and the cheapest way for a voice to render. Positions
        are computed as position + i * step, so they do not drift. Returns the position
        after the last frame. */
    double readStereoBlock (const float* left, const float* right, int length, double position, double step,
                            float* outLeft, float* outRight, int n) const noexcept;

    /** Any thread (audio included): n frames of two channels (right may equal left for a
        mono sample) read at the given positions, written to outLeft and outRight: the same
        values as n calls of readStereo, for one call's overhead. */
    void readStereoAt (const float* left, const float* right, int length, const double* positions, int table,
                       float* outLeft, float* outRight, int n) const noexcept;

    /** Any thread (audio included): n frames of numChannels channels of one sample (each
        `length` long), all read at the same positions, written to out[c]: the kernel is
        interpolated once per position and applied to every channel, so the microphones of one
        multichannel recording, stepping together, cost one kernel and a dot product each. */
    void readChannelsAt (const float* const* channels, int numChannels, int length, const double* positions, int table,
                         float* const* out, int n) const noexcept;

    /** Any thread: the number of taps of a table (the samples one read touches). */
    int tapsOfTable (int table) const noexcept;

private:
    struct Table
    {
        std::size_t offset;   // into coefficients: [phase 0..phases][tap]
        int taps;
        int phases;
    };

    struct Kernel
    {
        const float* row;     // the kernel at the phase below the position
        const float* delta;   // its difference to the kernel at the phase above
        float fraction;
        int taps;
        std::int64_t first;   // index of the sample under the first tap
    };

    Kernel kernelFor (double position, int table) const noexcept;

    template <bool stereo>
    void readFrame (const float* left, const float* right, int length, double position, int table,
                    float& outLeft, float& outRight) const noexcept;

    std::vector<Table> tables;
    std::vector<float> coefficients;
    std::vector<float> deltas;          // coefficients of the next phase minus these
};
