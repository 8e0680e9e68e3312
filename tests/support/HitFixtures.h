#pragma once

#include "support/TestAudio.h"

#include "model/BankDescription.h"

/** Small kits of hits the decode and session tests share, written into a scratch folder. */
namespace HitFixtures
{
    /** Two pads of a 24-bit kit, one of them a hit of two microphones read from one file. */
    inline BankDescription twoPadKit (const TestAudio::ScratchFolder& scratch)
    {
        const auto kick = TestAudio::write (scratch.file ("kit/kick.wav"), TestAudio::constant (1, 4000, 0.25f), 44100.0, 24);
        const auto multi = TestAudio::write (scratch.file ("kit/snare-2mic.wav"), TestAudio::constant (2, 3000, 0.5f), 44100.0, 24);
        EXPECT_TRUE (kick && multi);
        BankDescription bank;
        bank.numPads = 2;
        auto a = PadDescription::defaults (0);
        LayerDescription la;
        la.samples.push_back ({ scratch.file ("kit/kick.wav") });
        a.layers.push_back (la);
        auto b = PadDescription::defaults (1);
        LayerDescription lb;
        SampleRef first { scratch.file ("kit/snare-2mic.wav") };
        first.fileChannel = 0;
        lb.samples.push_back (first);
        HitDescription hit;
        hit.first.micChannel = 0;
        auto second = first;
        second.fileChannel = 1;
        hit.others.push_back ({ second, {} });
        hit.others.back().placement.micChannel = 1;
        lb.hits.push_back (hit);
        b.layers.push_back (lb);
        bank.pads = { a, b };
        bank.micChannels.resize (2);
        return bank;
    }
}
