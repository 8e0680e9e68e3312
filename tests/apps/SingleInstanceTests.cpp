// The standalone's single-copy hand-over: who becomes the primary copy, and what the primary
// takes from a peer on its socket. (That a taken request reaches the running window is checked
// end to end by tests/scripts/standalone-single-instance.sh.)
#include "apps/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    /** A key no other test process uses. */
    juce::String uniqueKey (const char* name)
    {
        return juce::String ("kestrelbox-single-instance-test-") + name + "-"
             + juce::String (getpid()) + "-" + juce::Uuid().toString();
    }

    std::string request (const std::string& payload, juce::uint32 claimedSize)
    {
        std::string bytes (SingleInstance::magic, sizeof (SingleInstance::magic));
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((claimedSize >> shift) & 0xff);
        return bytes + payload;
    }

    std::string request (const std::string& payload) { return request (payload, (juce::uint32) payload.size()); }

    /** Connects to the primary for `key` as a raw peer, sends `bytes`, closes the sending side
        and returns the answer: the acknowledgement, or -1 when the primary closed without one. */
    int talkToPrimary (const juce::String& key, const std::string& bytes)
    {
        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -2;
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        const auto name = SingleInstance::socketName (key);
        std::memcpy (a.sun_path + 1, name.toRawUTF8(), name.getNumBytesAsUTF8());
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.getNumBytesAsUTF8());
        int answer = -3;
        if (connect (fd, reinterpret_cast<const sockaddr*> (&a), length) == 0
            && send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size())
        {
            shutdown (fd, SHUT_WR);
            // Bounded only so that a broken primary fails the test instead of hanging it.
            pollfd p { fd, POLLIN, 0 };
            char c = 0;
            answer = poll (&p, 1, 10000) > 0 && recv (fd, &c, 1, 0) == 1 ? (int) (unsigned char) c : -1;
        }
        close (fd);
        return answer;
    }

    const auto ignore = [] (const juce::String&) {};
}

TEST (SingleInstance, FirstCopyIsPrimaryLaterCopiesHandOverAndOtherKeysStayApart)
{
    const auto key = uniqueKey ("roles");
    const auto otherKey = uniqueKey ("roles-other");

    auto primary = std::make_unique<SingleInstance> (key);
    EXPECT_EQ (primary->claim ({}, ignore), SingleInstance::Role::primary);

    SingleInstance later (key);
    EXPECT_EQ (later.claim ("\"/tmp/some kit.drumkit\"", ignore), SingleInstance::Role::handedOver);
    SingleInstance relaunch (key);
    EXPECT_EQ (relaunch.claim ({}, ignore), SingleInstance::Role::handedOver);

    SingleInstance elsewhere (otherKey);
    EXPECT_EQ (elsewhere.claim ({}, ignore), SingleInstance::Role::primary);

    // Nothing is left behind when the primary goes: the next copy becomes the primary.
    primary.reset();
    SingleInstance next (key);
    EXPECT_EQ (next.claim ({}, ignore), SingleInstance::Role::primary);
}

TEST (SingleInstance, PrimaryTakesWellFormedRequestsOnlyAndKeepsServing)
{
    const auto key = uniqueKey ("requests");
    SingleInstance primary (key);
    ASSERT_EQ (primary.claim ({}, ignore), SingleInstance::Role::primary);

    const int taken = (unsigned char) SingleInstance::acknowledgement;
    struct Case { const char* what; std::string bytes; int answer; };
    const Case cases[] = {
        { "an absolute quoted path",      request ("\"/home/someone/my kits/Demo.drumkit\""), taken },
        { "nothing (a plain relaunch)",   request (""), taken },
        { "a path outside ASCII",         request ("\"/tmp/K\xc3\xa4lte/\xe2\x82\xac.drumkit\""), taken },
        { "the longest request",          request (std::string ((size_t) SingleInstance::maxRequestBytes, 'a')), taken },
        { "one byte too long",            request (std::string ((size_t) SingleInstance::maxRequestBytes + 1, 'a')), -1 },
        { "a huge claimed size",          request ("abc", 0xffffffffu), -1 },
        { "a wrong magic",                "XBX1" + request ("abcd").substr (4), -1 },
        { "a header cut short",           request ("").substr (0, 6), -1 },
        { "fewer bytes than claimed",     request ("abc", 10), -1 },
        { "a zero byte",                  request (std::string ("a\0b", 3)), -1 },
        { "an overlong form",             request ("/tmp/\xc0\xaf"), -1 },
        { "a surrogate",                  request ("/tmp/\xed\xa0\x80"), -1 },
        { "a value past U+10FFFF",        request ("/tmp/\xf4\x90\x80\x80"), -1 },
        { "a cut-off sequence",           request ("/tmp/\xe2\x82"), -1 },
        { "a stray continuation byte",    request ("/tmp/\x80"), -1 },
        { "random bytes",                 std::string ("\x13\x37\xff\x00\x42\x99\x01\x02\x03", 9), -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (talkToPrimary (key, c.bytes), c.answer) << c.what;
        // Whatever came before, the primary still serves a good request.
        EXPECT_EQ (talkToPrimary (key, request ("\"/tmp/next.drumkit\"")), taken) << "after " << c.what;
    }

    // And a later copy still hands over.
    SingleInstance later (key);
    EXPECT_EQ (later.claim ("\"/tmp/last.drumkit\"", ignore), SingleInstance::Role::handedOver);
}
