#include "kit/PathPortability.h"

#include <sys/stat.h>

namespace
{
    bool deviceOf (juce::File f, dev_t& device)
    {
        // A file that does not exist (a missing sample) is judged by its nearest existing folder.
        while (! f.exists() && f.getParentDirectory() != f)
            f = f.getParentDirectory();
        struct stat info {};
        if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        device = info.st_dev;
        return true;
    }
}

bool PathPortability::sameFileSystem (const juce::File& a, const juce::File& b)
{
    dev_t da {}, db {};
    return deviceOf (a, da) && deviceOf (b, db) && da == db;
}
