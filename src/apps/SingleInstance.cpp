#include "apps/SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr auto& magic = SingleInstance::magic;
    constexpr char acknowledgement = SingleInstance::acknowledgement;
    // Whole exchanges, so that a stalled peer cannot hold either side. The primary serves one
    // peer at a time, so a later copy waits long enough to outlast one stalled peer before it.
    constexpr int requestTimeoutMs = 1000;
    constexpr int handOverTimeoutMs = 3000;
    constexpr int bindAttempts = 5;

    sockaddr_un makeAddress (const juce::MemoryBlock& name, socklen_t& length)
    {
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // A leading zero byte puts the name in the abstract namespace.
        const auto n = juce::jmin (name.getSize(), sizeof (a.sun_path) - 1);
        std::memcpy (a.sun_path + 1, name.getData(), n);
        length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + n);
        return a;
    }

    bool peerIsSameUser (int fd)
    {
        ucred credentials {};
        socklen_t size = sizeof (credentials);
        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
            && size == sizeof (credentials)
            && credentials.uid == geteuid();
    }

    /** Waits for the socket to be ready for `events` until the deadline (milliseconds on the
        hi-res counter); false on timeout or error. */
    bool waitFor (int fd, short events, double deadline)
    {
        for (;;)
        {
            const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
            if (left <= 0)
                return false;
            pollfd p { fd, events, 0 };
            const auto r = poll (&p, 1, left);
            if (r > 0)
                return (p.revents & events) != 0;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    bool readFully (int fd, void* data, size_t size, double deadline)
    {
        auto* bytes = static_cast<char*> (data);
        while (size > 0)
        {
            if (! waitFor (fd, POLLIN, deadline))
                return false;
            const auto n = recv (fd, bytes, size, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return false;
            if (n > 0)
            {
                bytes += n;
                size -= (size_t) n;
            }
        }
        return true;
    }

    bool writeFully (int fd, const void* data, size_t size, double deadline)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            if (! waitFor (fd, POLLOUT, deadline))
                return false;
            const auto n = send (fd, bytes, size, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            if (n > 0)
            {
                bytes += n;
                size -= (size_t) n;
            }
        }
        return true;
    }

    /** Well-formed UTF-8 only: no overlong forms, surrogates, values past U+10FFFF or cut-off
        sequences (JUCE's own check lets some of these through, and its copy then overruns). */
    bool isStrictUtf8 (const unsigned char* text, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = text[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }
            size_t extra = 0;
            juce::uint32 value = 0, lowest = 0;
            if ((lead & 0xe0) == 0xc0)      { extra = 1; value = lead & 0x1fu; lowest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; value = lead & 0x0fu; lowest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; value = lead & 0x07u; lowest = 0x10000; }
            else return false;

            if (size - i <= extra)
                return false;
            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = text[i + k];
                if ((next & 0xc0) != 0x80)
                    return false;
                value = (value << 6) | (next & 0x3fu);
            }
            if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
            i += extra + 1;
        }
        return true;
    }

    /** The payload of one request, or false when the peer sent anything malformed. */
    bool readRequest (int fd, juce::String& request)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + requestTimeoutMs;
        unsigned char header[8];
        if (! readFully (fd, header, sizeof (header), deadline) || std::memcmp (header, magic, sizeof (magic)) != 0)
            return false;
        const auto size = (juce::uint32) header[4] | ((juce::uint32) header[5] << 8)
                        | ((juce::uint32) header[6] << 16) | ((juce::uint32) header[7] << 24);
        if (size > (juce::uint32) SingleInstance::maxRequestBytes)
            return false;

        juce::HeapBlock<char> text ((size_t) size + 1, true);
        if (! readFully (fd, text.get(), size, deadline))
            return false;
        // Well-formed text without zero bytes (which no path contains).
        if (std::memchr (text.get(), 0, size) != nullptr
            || ! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text.get()), size))
            return false;

        request = juce::String::fromUTF8 (text.get(), (int) size);
        return writeFully (fd, &acknowledgement, 1, deadline);
    }

    struct FileDescriptor
    {
        explicit FileDescriptor (int f) : fd (f) {}
        ~FileDescriptor() { if (fd >= 0) close (fd); }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
    };
}

//==============================================================================
/** Accepts connections on its own thread, so a slow peer never blocks the message thread, and
    posts each good request to the message thread. */
class SingleInstance::Listener : private juce::Thread
{
public:
    Listener (int socketToOwn, std::function<void (const juce::String&)> onRequest)
        : juce::Thread ("Kestrelbox instance listener"),
          socket (socketToOwn),
          callback (std::make_shared<std::function<void (const juce::String&)>> (std::move (onRequest)))
    {
        startThread();
    }

    ~Listener() override
    {
        // The poll below wakes at least every 100 ms to see this.
        stopThread (2000);
        callback.reset();   // requests already posted find nothing to call
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd p { socket.fd, POLLIN, 0 };
            if (poll (&p, 1, 100) <= 0)
                continue;
            FileDescriptor peer (accept4 (socket.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.fd < 0 || ! peerIsSameUser (peer.fd))
                continue;

            juce::String request;
            if (! readRequest (peer.fd, request))
                continue;

            std::weak_ptr<std::function<void (const juce::String&)>> target = callback;
            juce::MessageManager::callAsync ([target, request]
            {
                if (auto f = target.lock())
                    if (*f)
                        (*f) (request);
            });
        }
    }

    FileDescriptor socket;
    std::shared_ptr<std::function<void (const juce::String&)>> callback;
};

//==============================================================================
SingleInstance::SingleInstance (const juce::String& key)
{
    const auto name = socketName (key);
    address.append (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

juce::String SingleInstance::socketName (const juce::String& key)
{
    // The user id keeps users apart; the hashed key keeps apart copies that use different
    // settings (a test's scratch home, say).
    return "kestrelbox-" + juce::String ((juce::int64) geteuid()) + "-" + juce::String::toHexString (key.hashCode64());
}

SingleInstance::~SingleInstance() = default;

int SingleInstance::bindListeningSocket()
{
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    socklen_t length = 0;
    const auto a = makeAddress (address, length);
    if (bind (fd, reinterpret_cast<const sockaddr*> (&a), length) == 0 && listen (fd, 8) == 0)
        return fd;
    close (fd);
    return -1;
}

SingleInstance::Delivery SingleInstance::sendToPrimary (const juce::String& request)
{
    FileDescriptor fd (socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0)
        return Delivery::failed;
    socklen_t length = 0;
    const auto a = makeAddress (address, length);
    if (connect (fd.fd, reinterpret_cast<const sockaddr*> (&a), length) != 0)
        return Delivery::noPrimary;
    // Another user could hold the name; hand nothing to them.
    if (! peerIsSameUser (fd.fd))
        return Delivery::failed;

    const auto size = (juce::uint32) request.getNumBytesAsUTF8();
    if (size > (juce::uint32) maxRequestBytes)
        return Delivery::failed;
    juce::MemoryBlock message (magic, sizeof (magic));
    const unsigned char sizeBytes[4] = { (unsigned char) size, (unsigned char) (size >> 8),
                                         (unsigned char) (size >> 16), (unsigned char) (size >> 24) };
    message.append (sizeBytes, sizeof (sizeBytes));
    message.append (request.toRawUTF8(), size);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + handOverTimeoutMs;
    char answer = 0;
    const bool taken = writeFully (fd.fd, message.getData(), message.getSize(), deadline)
                    && readFully (fd.fd, &answer, 1, deadline)
                    && answer == acknowledgement;
    return taken ? Delivery::delivered : Delivery::failed;
}

SingleInstance::Role SingleInstance::claim (const juce::String& request,
                                            std::function<void (const juce::String&)> onRequest)
{
    // Either the name is free and we take it, or a primary holds it and takes the request. A
    // primary that is starting up (bound, not yet listening) or shutting down refuses the
    // connection for a moment, so try again briefly. A primary that answers wrongly or not at
    // all (hung, or another user's) is not waited for: this copy then runs on its own.
    for (int attempt = 0; attempt < bindAttempts; ++attempt)
    {
        const int fd = bindListeningSocket();
        if (fd >= 0)
        {
            listener = std::make_unique<Listener> (fd, std::move (onRequest));
            return Role::primary;
        }
        const auto delivery = sendToPrimary (request);
        if (delivery == Delivery::delivered)
            return Role::handedOver;
        if (delivery == Delivery::failed)
            break;
        juce::Thread::sleep (50);
    }
    return Role::alone;
}
