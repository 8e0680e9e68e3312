#include "engine/DrumPad.h"
#include "model/FiniteSamples.h"

#include <cmath>
#include <new>

namespace
{
    constexpr float tailSilence = 1.0e-5f;            // -100 dBFS
    constexpr double tailSilenceSeconds = 0.1;        // longer than any delay line in juce::Reverb
    constexpr double shortTailSeconds = 0.01;         // a chain without reverb: filter and compressor tails
    constexpr float halfPi = 1.5707964f;

    /** A voice's level for a velocity: sensitivity 1 and curve 0 give the velocity itself;
        sensitivity 0 plays every hit at full level; the curve bends soft (< 0) or hard (> 0). */
    float velocityGain (float velocity, float sensitivity, float curve) noexcept
    {
        const float shaped = std::pow (juce::jlimit (0.0f, 1.0f, velocity), std::pow (4.0f, curve));
        return (1.0f - sensitivity) + sensitivity * shaped;
    }
}

DrumPad::DrumPad (int padIndex)
    : index (padIndex)
{
    for (int s = 0; s < Settings::numPadSettings; ++s)
        settings[(size_t) s].reset (Settings::pad (s), Settings::padDefault (padIndex, s));
    audioLayers = exchange.acquire();
    audioGeneration = audioLayers->generation;
    setBleed (nullptr, 1.0f);
    choiceEpoch = &ownChoiceEpoch;
}

DrumPad::~DrumPad() = default;

void DrumPad::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    blockSize = juce::jmax (1, maximumBlockSize);
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    fadeSamples = juce::jmax (1, (int) std::lround (fadeSeconds * sampleRate));

    monoSum.setSize (1, blockSize, false, true);
    stereoSum.setSize (2, blockSize, false, true);
    output.setSize (2, blockSize, false, true);
    chainInput.setSize (2, blockSize, false, true);
    voiceSounding.assign ((size_t) blockSize, 0);

    // Microphone channels: every channel a kit may have, for the whole block (128 KiB at 512
    // frames). Streams of a hit: the most one hit may sound, for every voice (about 100 KiB a
    // pad); made once, since the voices point into it.
    micOutput.setSize (2 * Settings::numMicChannels, blockSize, false, true);
    micChannelsWritten = 0;
    micOutputWritten = false;
    if (streamStorage.empty())
    {
        streamStorage.resize ((size_t) (maxVoices * PadVoice::maxStreams));
        for (int v = 0; v < maxVoices; ++v)
            voices[(size_t) v].setStreamStorage (streamStorage.data() + (size_t) (v * PadVoice::maxStreams));
    }
    effects.prepare (sampleRate, blockSize, rampSeconds);

    for (auto* g : { &gainMonoL, &gainMonoR, &gainStereoL, &gainStereoR })
        g->reset (sampleRate, rampSeconds);

    stop();
    commands.clear();
}

void DrumPad::stop()
{
    stopAllVoices();
    clockFrames = 0;
    if (auto* c = choicesNow.load())
        for (auto& choice : c->byLayer)
            if (choice != nullptr)
                choice->forgetUses();
    tailActive = false;
    numEvents = 0;
    numHits = 0;
    effects.reset (effectValues());
    playing.store (false, std::memory_order_relaxed);
    activeVoices.store (0, std::memory_order_relaxed);
}

void DrumPad::stopAllVoices() noexcept
{
    for (auto& v : voices)
        v.kill();
    newestVoice = -1;
}

void DrumPad::syncLayers() noexcept
{
    auto* newest = exchange.acquire();
    if (newest->generation == audioGeneration)
        return;

    // A completed load stops the voices (the old samples may be retired already) and clears the
    // filter and effects, whose memory belongs to the old sound.
    audioLayers = newest;
    audioGeneration = newest->generation;
    roundRobin.fill (0);
    stopAllVoices();
    tailActive = false;
    effects.reset (effectValues());
}

void DrumPad::beginBlock() noexcept
{
    syncLayers();
    // The choice state is taken afresh every block (so a retired one is never held past its
    // block), and only with the set it was built for.
    auto* choices = choicesNow.load (std::memory_order_seq_cst);
    audioChoices = choices != nullptr && choices->generation == audioGeneration ? choices : nullptr;
    numEvents = 0;
    commands.drain ([this] (const PadCommandQueue::Command& c)
    {
        addEvent ({ c.type == PadCommandQueue::Command::Type::trigger ? Event::Type::noteOn : Event::Type::noteOff,
                    0, c.velocity, -1 });
    });
}

void DrumPad::addEvent (const Event& event) noexcept
{
    if (numEvents < maxEvents)
        events[(size_t) numEvents++] = event;
}

void DrumPad::requestTrigger (float velocity)
{
    commands.push ({ PadCommandQueue::Command::Type::trigger, velocity });
}

void DrumPad::requestNoteOff()
{
    commands.push ({ PadCommandQueue::Command::Type::noteOff, 1.0f });
}

void DrumPad::startVoice (float velocity, int note, int offset) noexcept
{
    const int layerIndex = audioLayers->layerForVelocity (velocity);
    if (layerIndex < 0 || layerIndex >= LayerSet::maxLayers)
        return;
    const auto& layer = audioLayers->layers[(size_t) layerIndex];
    const int k = (int) layer.samples.size();
    if (k == 0)
        return;

    // By power, when the layer asks for it and its state has arrived with the set; else in turn.
    int variation = 0;
    PowerChoice* byPower = layer.choiceByPower && audioChoices != nullptr && (size_t) layerIndex < audioChoices->byLayer.size()
                         ? audioChoices->byLayer[(size_t) layerIndex].get() : nullptr;
    if (byPower != nullptr && byPower->size() == k)
    {
        variation = juce::jlimit (0, k - 1, byPower->choose (velocity, (double) (clockFrames + offset) / sampleRate));
    }
    else
    {
        auto& counter = roundRobin[(size_t) layerIndex];
        variation = juce::jlimit (0, k - 1, counter % k);
        counter = (variation + 1) % k;
    }

    // Room for the new hit: beyond `polyphony` sounding voices, the quietest gives way with a
    // short fade instead of stopping dead.
    const int polyphony = juce::jlimit (1, 16, get (Settings::polyphony) > 0.0f ? settings[Settings::polyphony].getInt() : 1);
    int sounding = 0;
    for (auto& v : voices)
        if (v.isActive() && ! v.isFading())
            ++sounding;
    while (sounding >= polyphony)
    {
        PadVoice* quietest = nullptr;
        for (auto& v : voices)
            if (v.isActive() && ! v.isFading() && (quietest == nullptr || v.loudness() < quietest->loudness()))
                quietest = &v;
        if (quietest == nullptr)
            break;
        quietest->fadeOut (fadeSamples);
        --sounding;
    }

    // A free slot; with every slot taken by fading voices, the one nearest silence is reused.
    int slot = -1;
    for (int i = 0; i < maxVoices; ++i)
        if (! voices[(size_t) i].isActive()) { slot = i; break; }
    if (slot < 0)
    {
        slot = 0;
        for (int i = 1; i < maxVoices; ++i)
            if (voices[(size_t) i].loudness() < voices[(size_t) slot].loudness())
                slot = i;
    }

    const auto& sample = *layer.samples[(size_t) variation];
    const float gain = velocityGain (velocity, get (Settings::velocitySensitivity), get (Settings::velocityCurve)) * layer.gain;
    if ((size_t) variation < layer.hits.size())
    {
        startStreams (voices[(size_t) slot], layer, variation, gain);
    }
    else
    {
        const double stepScale = std::pow (2.0, (double) layer.tuning / 12.0) * (sample.sampleRate / sampleRate);
        voices[(size_t) slot].start (&sample, gain, stepScale, get (Settings::sampleStart), get (Settings::sampleEnd),
                                     get (Settings::reverse) >= 0.5f, ++voiceCounter);
    }
    if (voices[(size_t) slot].isActive())
    {
        newestVoice = slot;
        if (numHits < maxEvents)
            hits[(size_t) numHits++] = { offset, layerIndex, variation, note, velocity, voices[(size_t) slot].getOrder() };
    }
}

void DrumPad::startStreams (PadVoice& voice, const SampleLayer& layer, int variation, float gain) noexcept
{
    // Every sample of the hit becomes a stream of the one voice: the variation's own first,
    // then the others, at most PadVoice::maxStreams (the decoder keeps no more than that).
    if (streamStorage.empty())
        return;
    const auto& hit = layer.hits[(size_t) variation];
    int count = 0;
    auto add = [&] (const LayerSample* source, int fileChannel, const StreamPlacement& placement)
    {
        if (source == nullptr || count >= PadVoice::maxStreams)
            return;
        auto& s = voice.streamSlot (count);
        s.sample = source;
        s.stepScale = std::pow (2.0, (double) (layer.tuning + placement.tuning) / 12.0) * (source->sampleRate / sampleRate);
        s.bleed = placement.bleed;
        const int channels = source->getNumChannels();
        if (fileChannel >= 0)
        {
            s.channel0 = (std::int16_t) fileChannel;   // out of range: the voice leaves it out
            s.channel1 = -1;
        }
        else
        {
            s.channel0 = 0;
            s.channel1 = (std::int16_t) (channels > 1 ? 1 : -1);
        }

        const bool stereo = s.channel1 >= 0;
        const int mic = placement.micChannel;
        if (mic >= 0 && mic < Settings::numMicChannels)
        {
            // A microphone channel's strip places it; the pad's pan does not.
            s.target = (std::int16_t) mic;
            s.gainL = placement.gain;
            s.gainR = placement.gain;
        }
        else if (stereo)
        {
            // Placed as a balance, as the pad pans a two-channel sample.
            s.target = PadVoice::Stream::padStereo;
            s.gainL = placement.gain * juce::jmin (1.0f, 1.0f - placement.pan);
            s.gainR = placement.gain * juce::jmin (1.0f, 1.0f + placement.pan);
        }
        else if (placement.pan != 0.0f)
        {
            // A panned one-channel stream: the pad's equal-power law, into the stereo sum
            // (at the centre both give the same).
            const float theta = (juce::jlimit (-1.0f, 1.0f, placement.pan) + 1.0f) * 0.5f * halfPi;
            s.target = PadVoice::Stream::padStereo;
            s.gainL = placement.gain * std::cos (theta);
            s.gainR = placement.gain * std::sin (theta);
        }
        else
        {
            s.target = PadVoice::Stream::padMono;
            s.gainL = placement.gain;
            s.gainR = 0.0f;
        }
        ++count;
    };

    add (layer.samples[(size_t) variation].get(), hit.firstChannel, hit.first);
    for (auto& other : hit.others)
        add (other.sample.get(), other.fileChannel, other.placement);

    voice.startStreams (count, gain, get (Settings::sampleStart), get (Settings::sampleEnd),
                        get (Settings::reverse) >= 0.5f, ++voiceCounter);
}

void DrumPad::applyEvent (const Event& e) noexcept
{
    switch (e.type)
    {
        case Event::Type::noteOn:
            startVoice (e.velocity, e.note, e.offset);
            break;
        case Event::Type::noteOff:
            if (get (Settings::oneShot) < 0.5f)
                for (auto& v : voices)
                    v.release();
            break;
        case Event::Type::choke:
            for (auto& v : voices)
            {
                if (v.isActive() && ! v.isFading() && numChokes < maxEvents)
                    chokes[(size_t) numChokes++] = { e.offset, v.getOrder() };
                v.fadeOut (fadeSamples);
            }
            break;
    }
}

void DrumPad::renderVoices (int start, int count) noexcept
{
    if (count <= 0)
        return;
    float* mono = monoSum.getWritePointer (0, start);
    float* left = stereoSum.getWritePointer (0, start);
    float* right = stereoSum.getWritePointer (1, start);
    // Only the channels the set uses (and render clears) are written; a stream naming any other
    // is left out rather than piling up in a channel nobody clears.
    std::array<float*, 2 * Settings::numMicChannels> mics {};
    const int micChannels = juce::jmin (Settings::numMicChannels, audioLayers->micChannelsUsed);
    const bool withMics = micChannels > 0 && micOutput.getNumChannels() == 2 * Settings::numMicChannels;
    if (withMics)
        for (int c = 0; c < 2 * micChannels; ++c)
            if (((renderedMics >> (c / 2)) & 1u) != 0)
                mics[(size_t) c] = micOutput.getWritePointer (c, start);
    int until = 0;
    for (auto& v : voices)
    {
        if (! v.isActive())
            continue;
        // A hit's streams on the pad's own output go unread when it is not wanted; a lone
        // sample always has its sums (it is the pad's own output, and cheap).
        const bool own = renderOwnOutput || ! v.hasStreams();
        until = juce::jmax (until, v.render (voiceBlock, own ? mono : nullptr, own ? left : nullptr, own ? right : nullptr,
                                             withMics ? mics.data() : nullptr, count));
    }
    std::fill (voiceSounding.begin() + start, voiceSounding.begin() + start + until, (char) 1);
    std::fill (voiceSounding.begin() + start + until, voiceSounding.begin() + start + count, (char) 0);
}

bool DrumPad::isActive() const noexcept
{
    if (tailActive || numEvents > 0 || effects.isRamping())
        return true;
    for (auto& v : voices)
        if (v.isActive())
            return true;
    return false;
}

bool DrumPad::render (int numSamples, double tuneRatio, bool silencedBySolo) noexcept
{
    numSamples = juce::jlimit (0, blockSize, numSamples);
    const struct ClockStep { std::int64_t& clock; int n; ~ClockStep() { clock += n; } } clockStep { clockFrames, numSamples };
    numHits = 0;
    numChokes = 0;

    bool wasSounding = tailActive || effects.isRamping();
    for (auto& voice : voices)
        wasSounding = wasSounding || voice.isActive();

    // An idle pad with nothing to play does nothing more: the settings are taken up below when
    // a hit comes, as they are then (most pads of a kit idle most of the time).
    micOutputWritten = false;
    if (! wasSounding && (numEvents == 0 || numSamples == 0))
    {
        numEvents = 0;
        effects.idle();
        publishDisplayState();
        return false;
    }

    // Pan: a one-channel sample keeps the equal-power pan, a two-channel sample pans as a
    // balance (centre passes both channels at unity). Mute and solo silence through the same
    // ramp as volume.
    const float panValue = get (Settings::pan);
    const float level = (get (Settings::mute) >= 0.5f || silencedBySolo) ? 0.0f : get (Settings::volume);
    const float theta = (panValue + 1.0f) * 0.5f * halfPi;
    gainMonoL.setTargetValue (std::cos (theta) * level);
    gainMonoR.setTargetValue (std::sin (theta) * level);
    gainStereoL.setTargetValue (juce::jmin (1.0f, 1.0f - panValue) * level);
    gainStereoR.setTargetValue (juce::jmin (1.0f, 1.0f + panValue) * level);

    // A pad that was silent has nothing to ramp from: it takes its settings as they are, so a
    // hit on an idle pad starts at exactly its level and through exactly its effects.
    if (! wasSounding)
    {
        for (auto* g : { &gainMonoL, &gainMonoR, &gainStereoL, &gainStereoR })
            g->setCurrentAndTargetValue (g->getTargetValue());
        effects.jumpTo (effectValues());
    }

    // Settings every voice shares, read once per block.
    const float sr = (float) sampleRate;
    const float sustainLevel = get (Settings::sustain);
    voiceBlock.pitchRatio = std::pow (2.0, (double) get (Settings::pitch) / 12.0) * tuneRatio;
    voiceBlock.attackStep = 1.0f / juce::jmax (sr * get (Settings::attack), 1.0f);
    voiceBlock.decayStep = (1.0f - sustainLevel) / juce::jmax (sr * get (Settings::decay), 1.0f);
    voiceBlock.sustainLevel = sustainLevel;
    voiceBlock.sustainSlew = 1.0f / juce::jmax (sr * (float) rampSeconds, 1.0f);
    voiceBlock.releaseFactor = 1.0f / juce::jmax (sr * get (Settings::release), 1.0f);
    voiceBlock.oneShot = get (Settings::oneShot) >= 0.5f;

    monoSum.clear (0, 0, numSamples);
    stereoSum.clear (0, 0, numSamples);
    stereoSum.clear (1, 0, numSamples);

    // The microphone channels the set uses (and any an earlier set left samples in) start
    // from silence; a set without channels leaves them alone.
    const int micChannels = juce::jmin (Settings::numMicChannels, audioLayers->micChannelsUsed);
    const bool withMics = micChannels > 0 && micOutput.getNumChannels() == 2 * Settings::numMicChannels;
    if (withMics)
    {
        // Channels left out are never written, so they stay as silent as the last clear
        // of every channel (when the rendered channels changed) left them.
        const int toClear = juce::jmax (micChannels, micChannelsWritten);
        for (int c = 0; c < 2 * toClear; ++c)
            if (clearEveryMic || ((renderedMics >> (c / 2)) & 1u) != 0)
                micOutput.clear (c, 0, numSamples);
        clearEveryMic = false;
        micChannelsWritten = micChannels;
    }

    // Events land on their own sample: render the voices up to each, apply it, go on.
    int position = 0;
    for (int e = 0; e < numEvents; ++e)
    {
        const int at = juce::jlimit (position, numSamples, events[(size_t) e].offset);
        renderVoices (position, at - position);
        position = at;
        auto event = events[(size_t) e];
        event.offset = at;
        applyEvent (event);
    }
    renderVoices (position, numSamples - position);
    numEvents = 0;
    micOutputWritten = withMics;
    if (withMics)
    {
        // The microphone channels bypass the chain: their own last line against non-finite values.
        bool finite = true;
        for (int c = 0; c < 2 * micChannels && finite; ++c)
            finite = allFinite (micOutput.getReadPointer (c), numSamples);
        if (! finite)
        {
            for (int c = 0; c < 2 * micChannels; ++c)
                micOutput.clear (c, 0, numSamples);
            stopAllVoices();
            nonFiniteResets.fetch_add (1, std::memory_order_relaxed);
        }
    }

    // Not wanted: the voices have stepped; the pad's output and its chain are left alone, its
    // tail lasting as long as a voice does (nothing rings where nothing is rendered).
    if (! renderOwnOutput)
    {
        output.clear (0, 0, numSamples);
        output.clear (1, 0, numSamples);
        tailActive = false;
        for (auto& voice : voices)
            tailActive = tailActive || voice.isActive();
        publishDisplayState();
        return true;
    }

    // Pan and volume, ramped per sample, into the pad's output.
    float* outL = output.getWritePointer (0);
    float* outR = output.getWritePointer (1);
    const float* mono = monoSum.getReadPointer (0);
    const float* sL = stereoSum.getReadPointer (0);
    const float* sR = stereoSum.getReadPointer (1);
    if (gainMonoL.isSmoothing() || gainMonoR.isSmoothing() || gainStereoL.isSmoothing() || gainStereoR.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            outL[i] = mono[i] * gainMonoL.getNextValue() + sL[i] * gainStereoL.getNextValue();
            outR[i] = mono[i] * gainMonoR.getNextValue() + sR[i] * gainStereoR.getNextValue();
        }
    }
    else
    {
        juce::FloatVectorOperations::copyWithMultiply (outL, mono, gainMonoL.getCurrentValue(), numSamples);
        juce::FloatVectorOperations::copyWithMultiply (outR, mono, gainMonoR.getCurrentValue(), numSamples);
        juce::FloatVectorOperations::addWithMultiply (outL, sL, gainStereoL.getCurrentValue(), numSamples);
        juce::FloatVectorOperations::addWithMultiply (outR, sR, gainStereoR.getCurrentValue(), numSamples);
    }

    const auto v = effectValues();
    const int window = (int) std::lround ((effects.reverbIn() ? tailSilenceSeconds : shortTailSeconds) * sampleRate);
    const bool tailMayEnd = effects.ringsOn() && tailSilentSamples + numSamples >= window;
    if (tailMayEnd)
        for (int c = 0; c < 2; ++c)
            chainInput.copyFrom (c, 0, output, c, 0, numSamples);
    effects.process (outL, outR, numSamples, v);

    // The last line: whatever a sample or a setting did, no non-finite value leaves the pad.
    // The output is silenced for the block and every memory that may hold the fault is cleared.
    if (! (allFinite (outL, numSamples) && allFinite (outR, numSamples)))
    {
        output.clear (0, 0, numSamples);
        output.clear (1, 0, numSamples);
        stopAllVoices();
        effects.reset (v);
        tailActive = false;
        nonFiniteResets.fetch_add (1, std::memory_order_relaxed);
        publishDisplayState();
        return true;
    }

    // A chain with no memory stops with its voices; one that rings on, when its tail ends.
    tailActive = effects.ringsOn() && ! endTail (outL, outR, numSamples, window, v);
    for (auto& voice : voices)
        tailActive = tailActive || voice.isActive();

    publishDisplayState();
    return true;
}

bool DrumPad::endTail (float* outL, float* outR, int numSamples, int window, const PadEffectChain::Values& v) noexcept
{
    // The chain rings on after the voices end (filter, compressor, a reverb's tail): it runs on
    // silence until its output has stayed below -100 dBFS, with no voice sounding, for a
    // window of samples in a row (longer than any delay line in the reverb). The tail ends on
    // that very sample, counted sample by sample whatever the block size: the rest of the block
    // is cut and the chain's memory cleared, so a render gives the same audio at any block size
    // and the next hit starts from the same state. A hit later in the block plays through the
    // cleared chain. True when the block ends with the tail over.
    for (int from = 0; from < numSamples;)
    {
        int end = -1;
        for (int i = from; i < numSamples; ++i)
        {
            const bool quiet = voiceSounding[(size_t) i] == 0 && std::abs (outL[i]) < tailSilence && std::abs (outR[i]) < tailSilence;
            tailSilentSamples = quiet ? tailSilentSamples + 1 : 0;
            if (tailSilentSamples >= window)
            {
                end = i + 1;
                break;
            }
        }
        if (end < 0)
            return false;

        tailSilentSamples = 0;
        effects.reset (v);
        bool more = false;
        for (int i = end; i < numSamples && ! more; ++i)
            more = chainInput.getSample (0, i) != 0.0f || chainInput.getSample (1, i) != 0.0f;
        if (! more)
        {
            juce::FloatVectorOperations::clear (outL + end, numSamples - end);
            juce::FloatVectorOperations::clear (outR + end, numSamples - end);
            return true;
        }
        juce::FloatVectorOperations::copy (outL + end, chainInput.getReadPointer (0, end), numSamples - end);
        juce::FloatVectorOperations::copy (outR + end, chainInput.getReadPointer (1, end), numSamples - end);
        effects.process (outL + end, outR + end, numSamples - end, v);
        from = end;
    }
    return false;
}

PadEffectChain::Values DrumPad::effectValues() const noexcept
{
    PadEffectChain::Values v;
    v.cutoff = get (Settings::filterCutoff);
    v.resonance = get (Settings::filterReso);
    v.compOn = get (Settings::compEnabled) >= 0.5f;
    v.threshold = get (Settings::compThreshold);
    v.ratio = get (Settings::compRatio);
    v.eqOn = get (Settings::eqEnabled) >= 0.5f;
    v.lo = get (Settings::eqLo);
    v.mid = get (Settings::eqMid);
    v.hi = get (Settings::eqHi);
    v.distOn = get (Settings::distEnabled) >= 0.5f;
    v.drive = get (Settings::distDrive);
    v.mix = get (Settings::distMix);
    v.reverbOn = get (Settings::reverbEnabled) >= 0.5f;
    v.size = get (Settings::reverbSize);
    v.decay = get (Settings::reverbDecay);
    return v;
}

void DrumPad::publishDisplayState() noexcept
{
    int count = 0;
    for (auto& v : voices)
        if (v.isActive())
            ++count;
    activeVoices.store (count, std::memory_order_relaxed);

    const bool newestSounds = newestVoice >= 0 && voices[(size_t) newestVoice].isActive() && ! voices[(size_t) newestVoice].isFading();
    playing.store (newestSounds, std::memory_order_relaxed);
    playFraction.store (newestSounds ? voices[(size_t) newestVoice].playFraction() : 0.0f, std::memory_order_relaxed);
}

void DrumPad::installLayers (std::shared_ptr<const LayerSet> newLayers)
{
    exchange.publish (std::move (newLayers));
    publishChoices();
    displayFrames.setSize (0, 0);   // converted again when the display is next asked for
    displayFramesOf = nullptr;
    // The audio thread stops the voices when it picks the new set up; say so at once as well.
    playing.store (false, std::memory_order_relaxed);
}

void DrumPad::setChoiceSeed (std::uint64_t seed, const juce::String& path)
{
    if (seed == choiceSeed && path == choicePath)
        return;
    choiceSeed = seed;
    choicePath = path;
    publishChoices();
}

void DrumPad::publishChoices()
{
    const auto& set = *exchange.published();
    std::unique_ptr<PowerChoices> next;
    for (size_t l = 0; l < set.layers.size(); ++l)
    {
        const auto& layer = set.layers[l];
        if (! layer.choiceByPower)
            continue;
        if (next == nullptr)
        {
            next = std::make_unique<PowerChoices>();
            next->generation = set.generation;
            next->byLayer.resize (set.layers.size());
        }
        std::vector<float> powers;
        for (size_t v = 0; v < layer.samples.size(); ++v)
            powers.push_back (layer.hit (v).power);
        next->byLayer[l] = std::make_unique<PowerChoice> (std::move (powers), choiceSeed, choicePath, index);
    }
    if (next == nullptr && ownedChoices == nullptr)
        return;

    choicesNow.store (next.get(), std::memory_order_seq_cst);
    if (ownedChoices != nullptr)
        retiredChoices.emplace_back (std::move (ownedChoices), choiceEpoch->stamp());
    ownedChoices = std::move (next);
    collectChoices();
}

void DrumPad::collectChoices()
{
    retiredChoices.erase (std::remove_if (retiredChoices.begin(), retiredChoices.end(),
                                          [this] (const auto& r) { return choiceEpoch->isSafeToFree (r.second); }),
                          retiredChoices.end());
}

bool DrumPad::hasSample() const
{
    for (auto& layer : exchange.published()->layers)
        if (! layer.samples.empty())
            return true;
    return false;
}

namespace
{
    const LayerSample* displaySampleOf (const LayerSet& set)
    {
        // The loudest layer's first variation: a fixed choice, so the picture does not change
        // with whichever variation played last.
        for (auto it = set.layers.rbegin(); it != set.layers.rend(); ++it)
            if (! it->samples.empty())
                return it->samples.front().get();
        return nullptr;
    }
}

void DrumPad::refreshDisplayFrames() const
{
    // A packed sample is converted here, once per load on the message thread, so the waveform
    // reads floats like any other and the audio thread never converts a whole sample.
    auto* s = displaySampleOf (*exchange.published());
    if (s == displayFramesOf)
        return;
    displayFrames.setSize (0, 0);
    displayFramesOf = nullptr;
    if (s == nullptr || s->precision == SamplePrecision::float32)
        return;
    // No memory for the picture leaves it empty; the sound plays on.
    try { displayFrames.setSize (s->getNumChannels(), s->getNumFrames(), false, false, false); }
    catch (const std::bad_alloc&) { return; }
    for (int c = 0; c < s->getNumChannels(); ++c)
        s->readFloat (c, 0, displayFrames.getWritePointer (c), s->getNumFrames());
    displayFramesOf = s;
}

const juce::AudioBuffer<float>& DrumPad::getDisplayBuffer() const
{
    auto* s = displaySampleOf (*exchange.published());
    if (s == nullptr)
        return emptyBuffer;
    if (s->precision == SamplePrecision::float32)
        return s->buffer;
    refreshDisplayFrames();
    return displayFramesOf == s ? displayFrames : emptyBuffer;
}

double DrumPad::getDisplaySampleRate() const
{
    auto* s = displaySampleOf (*exchange.published());
    return s != nullptr ? s->sampleRate : 44100.0;
}
