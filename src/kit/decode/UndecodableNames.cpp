/*
 * Reads a folder's entries straight from the POSIX directory calls, keeps the names whose bytes
 * fail JUCE's UTF-8 check, and describes each one in text that can be shown. in() walks the folder
 * and hands each kept name to escape(), which works byte by byte and so needs no idea of the
 * encoding.
 */
#include "kit/decode/UndecodableNames.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

juce::String UndecodableNames::escape (const char* bytes, size_t size)
{
    juce::String out;
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) bytes[i];
        // Doubling a real backslash keeps it apart from an escape: the bytes 'a', 0xE9, '\' become
        // a\xe9\\.
        if (byte == '\\')
            out << "\\\\";
        else if (byte >= 0x20 && byte < 0x7f)
            out << juce::String::charToString ((juce::juce_wchar) byte);
        else
            out << "\\x" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
    }
    return out;
}

std::vector<UndecodableNames::Name> UndecodableNames::in (const juce::File& folder)
{
    std::vector<Name> names;
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return names;

    while (const auto* entry = ::readdir (dir))
    {
        const char* raw = entry->d_name;
        const auto length = std::strlen (raw);
        if (raw[0] == '.' || juce::CharPointer_UTF8::isValidString (raw, (int) length))
            continue;

        Name name;
        name.escaped = escape (raw, length);
        if (const char* dot = std::strrchr (raw, '.'); dot != nullptr && juce::CharPointer_UTF8::isValidString (dot, (int) std::strlen (dot)))
            name.extension = juce::String (dot).toLowerCase();
        struct stat st {};
        // Asked relative to the open folder with the raw bytes, since a juce::String could not
        // carry this name. Links are followed, and a failed call leaves isFolder false.
        name.isFolder = ::fstatat (::dirfd (dir), raw, &st, 0) == 0 && S_ISDIR (st.st_mode);
        names.push_back (name);
    }
    ::closedir (dir);
    return names;
}
