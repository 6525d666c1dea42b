#pragma once

#include <string>

typedef struct _XDisplay Display;

/** One pass of a plug-in's life as a VST3 host on Linux gives it: load the module, create the
    component and the edit controller and connect them, activate and deactivate, open the editor
    view in a window of the host's own (driving the view through the host's run loop for a few
    turns) and close it, then terminate, release everything and unload the module.

    Returns an empty string when every step succeeded, else what went wrong. `display` is the
    host's own connection, on which it makes the parent window. */
std::string runVst3ModuleCycle (const std::string& modulePath, Display* display, int runLoopTurns);
