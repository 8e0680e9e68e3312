#pragma once

#include "model/BankDescription.h"

/** The host's log: hosts show a plug-in's stderr (jalv on its terminal, Ardour in its log
    window), and a session that reopens without its drums must say why somewhere. Lines start
    "Kestrelbox: ". */
namespace HostLog
{
    /** any: writes one line. */
    void say (const juce::String& line);

    /** any: the line a restored state's report earns (its summary and the first parts left
        out), or "" when the restore lost nothing. `shown` is the report the window shows. */
    juce::String restoreLine (const LoadReport& report, const LoadReport& shown);
}
