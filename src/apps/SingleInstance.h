#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** Keeps the standalone to one running copy per user and settings file. The first copy listens
    on a local socket; a later copy hands its request (a kit path, or nothing) to it and exits
    instead of opening a second window that would compete for the audio device.

    JUCE's own mechanism cannot be used on Linux: its lock is shared by every user of the machine
    and the message to the running copy is never sent (broadcastMessage is empty there).

    The socket is in Linux's abstract namespace, so it disappears with the process holding it
    (nothing stale after a crash), and either side talks only to a peer of the same user. A
    request is well-formed UTF-8 text of bounded length; anything else is dropped. */
class SingleInstance
{
public:
    enum class Role
    {
        primary,     // this copy holds the key and now listens for requests
        handedOver,  // another copy holds the key and has received the request
        alone        // neither was possible; this copy runs on its own
    };

    /** Any thread. `key` names the group of copies that count as one (the settings file's path);
        the socket name is derived from it and the user id. */
    explicit SingleInstance (const juce::String& key);

    /** Message thread: stops listening; no request callback runs after this returns. */
    ~SingleInstance();

    /** Message thread: becomes the primary copy, or sends `request` to the copy that already is.
        As primary, `onRequest` is then called on the message thread with each later request. */
    Role claim (const juce::String& request, std::function<void (const juce::String&)> onRequest);

    /** Any thread: the longest request accepted, in bytes of UTF-8. */
    static constexpr int maxRequestBytes = 16384;

    /** Any thread: the abstract socket name (without its leading zero byte) used for `key`. */
    static juce::String socketName (const juce::String& key);

    /** Any thread: the wire format. A request is the magic, the payload's length as four
        little-endian bytes, then the payload; the primary answers `acknowledgement` once it has
        taken a well-formed request, and closes the connection without answering otherwise. */
    static constexpr char magic[4] = { 'K', 'B', 'X', '1' };
    static constexpr char acknowledgement = 'K';

private:
    class Listener;
    enum class Delivery { delivered, noPrimary, failed };

    int bindListeningSocket();
    Delivery sendToPrimary (const juce::String& request);

    juce::MemoryBlock address;  // the abstract socket name, without the leading zero byte
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
