#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Presses and releases from the window on their way to the audio thread: a pad's own queue,
    and the processor's queue of notes played from the window.

    Single producer (the message thread), single consumer (the audio thread), lock-free and
    allocation-free. The audio thread drains it at the start of each block, so a press takes
    effect in the next rendered block, in the order the presses were made.
*/
class PadCommandQueue
{
public:
    struct Command
    {
        enum class Type { trigger, noteOff };
        Type type = Type::trigger;
        float velocity = 1.0f;
        int note = -1;   // the note, in the processor's queue
    };

    /** Message thread. Returns false (and drops the command) when the queue is full, which only
        happens if no audio block has run for a long time. */
    bool push (Command command) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = command;
        return true;
    }

    /** Audio thread: calls handler for each pending command, oldest first. */
    template <typename Handler>
    void drain (Handler&& handler) noexcept
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            handler (slots[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            handler (slots[(size_t) (scope.startIndex2 + i)]);
    }

    /** Only while no audio block runs (prepare): forgets stale presses. */
    void clear() noexcept { fifo.reset(); }

private:
    static constexpr int capacity = 64;
    juce::AbstractFifo fifo { capacity };
    std::array<Command, (size_t) capacity> slots {};
};
